/*
 * Keeps the device's inquiry and NVM records in globals and answers questions about them. Init
 * must run first: it fills the globals, lets the model adjust the inquiry copy and then calls
 * Reset, which builds the window records. The quality and tone curve functions are plain
 * calculations that turn setting values into engine values.
 */
#include "lld/settings/ScannerSettingsAV.h"

#include <cmath>

#include "common/trace/FuncTrace.h"
#include "lld/settings/SettingsGlobals.h"

CScannerSettings_AV::CScannerSettings_AV() { SetLogDisplayName(LOGNAME_SCANNER_SETTINGS_AV); }

CScannerSettings_AV::~CScannerSettings_AV() = default;

// While either field is zero the records count as not filled, and GetSupported and UpdateCurrent
// refuse to work.
bool CScannerSettings_AV::HasDeviceData() {
  return g_AvisionInq.ProductQualifier != 0 && g_AvisionNVMData.BornDay != 0;
}

void CScannerSettings_AV::SetPowerSavingTime(WORD minutes) { g_AvisionNVMData.PowerSavingTime = minutes; }

void CScannerSettings_AV::SetPowerOffTime(WORD minutes) { g_AvisionNVMData.PowerOffTime = minutes; }

// ParseGamma lays tables out by this answer and GetGammaTable reports their size by it, so it must
// not change between the two.
bool CScannerSettings_AV::IsGamma16Bit() {
  return g_AvisionInq.ASICShadingTableType != 0x80 && g_AvisionInq.ASICShadingTableType != 0x81;
}

void CScannerSettings_AV::AdjustOverScanWindow(AvisionWindowDesc& /*desc*/) {}

void CScannerSettings_AV::AdjustInquiryData(AvisionInq& /*inq*/) {}

bool CScannerSettings_AV::Init(const AvisionInq& inq, const AvisionNVMData& nvm,
                               const std::wstring& strTwainDsVersion, const std::wstring& strDriverVersion,
                               CScannerSettingsOwner* pOwner) {
  FUNC_TRACE(L"Init");
  m_pOwnerLLD = pOwner;
  m_strDriverVersion = strDriverVersion;
  m_strTwainDsVersion = strTwainDsVersion;
  // The globals are set before Reset because HasDeviceData and IsGamma16Bit read them on the way.
  // They keep the new values even if Reset fails.
  g_AvisionInq = inq;
  g_AvisionNVMData = nvm;
  // The model's inquiry values must be in place before Reset builds the first windows.
  AdjustInquiryData(g_AvisionInq);
  if (!Reset()) {
    LOG_ERROR(L"Init failed because Reset() failed");
    return false;
  }
  g_bSettingsInitialized = true;
  return true;
}

// The pointer leads into this object. A later successful conversion overwrites the record in
// place, along with any change the caller made.
AvisionWindowDesc* CScannerSettings_AV::GetWindowDescription() {
  FUNC_TRACE(L"GetWindowDescription");
  return &m_WindowDesc[SetInUse()];
}

std::wstring CScannerSettings_AV::GetDefaultFirmwareVersion() { return m_strDefaultFirmwareVersion; }

BYTE CScannerSettings_AV::JPEGQualityFor(int ratio) const {
  // Only the low byte counts, so a ratio of 256 acts as 0.
  const int r = static_cast<BYTE>(ratio);
  const int low = m_byJPEGQualityMin;
  const int high = m_byJPEGQualityMax;
  // Two straight lines that meet at 50: ratio 0 gives the minimum, 50 gives 50 and 100 the
  // maximum. With limits 24 and 92, ratio 25 gives 37 and 75 gives 71. Ratios above 100 overshoot
  // and are clamped below.
  int q = r <= 50 ? low + (50 - low) * r / 50 : (high - 50) * (r - 50) / 50 + 50;
  if (q < low) q = low;
  if (q > high) q = high;
  return static_cast<BYTE>(q);
}

int ToneCurveValue(BYTE a, BYTE b, BYTE c, double g) {
  // Brightness becomes -1 to just under 1. Negative values scale the input towards black, positive
  // ones move it towards white: a = 0 with b = 192 gives d = 0.5 and e = 0.5.
  const double d = (b - 128) / 128.0;
  double e = a / 255.0;
  e = d < 0 ? e * (1 + d) : e + (1 - e) * d;
  double p = (c - 128) / 128.0;
  double f = e <= 0.5 ? e : 1 - e;
  if (f < 0) f = 0;
  // Contrast becomes an exponent: 64 gives 0.5, 128 gives 1 and 192 gives 2.
  if (p < 0) {
    p = p + 1;
  } else {
    p = p == 1 ? 127 : 1 / (1 - p);
  }
  // The power works on the distance from the nearer end and is mirrored above the middle, so 0.5
  // stays fixed. With p = 2, 0.25 becomes 0.125 and 0.75 becomes 0.875.
  const double t = std::pow(2 * f, p);
  const double u = e > 0.5 ? 1 - t / 2 : t / 2;
  const double value = std::pow(u, 1 / g) * 255;
  // A gamma of 0 or below has no curve; keep the cast defined for any input.
  if (!(value >= 0)) return 0;
  if (value > 255) return 255;
  return static_cast<int>(value);
}
