// The power timers: their limits, the clamp at open and the sends.
#include <algorithm>
#include <vector>

#include "common/trace/FuncTrace.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "lld/driver/InfoDocument.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/settings/SettingsGlobals.h"
#include "platform/base/WideFormat.h"
#include "platform/locale/Locale.h"
#include "platform/registry/Registry.h"

namespace {

// The system's geographical location as a number (0 when it cannot be had).
DWORD SystemGeoId() {
  DWORD geo = 0;
  // With LOCALE_RETURN_NUMBER the call writes a DWORD into the text buffer, yet the size is still
  // counted in characters: 4 bytes / 2 = 2.
  const int cch = static_cast<int>(sizeof geo / sizeof(WCHAR));
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&geo),
                     cch) == 0) {
    return 0;
  }
  return geo;
}

bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
  DWORD type = 0;
  DWORD size = sizeof value;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

// The fallback serves only when GetAttribute fails; text that is not a number becomes 0.
WORD AttributeOr(MSXML6StoreSTL& store, const wchar_t* name, WORD fallback) {
  std::wstring text;
  if (!store.GetAttribute(name, text)) return fallback;
  return static_cast<WORD>(_wtoi(text.c_str()));
}

// A missing key or value counts as 0. This reads the 64-bit registry view, whereas the SleepTime
// limits come from the 32-bit one.
DWORD DisablePowerOff() {
  HKEY key = nullptr;
  DWORD value = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\Kestrelon", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) ==
      ERROR_SUCCESS) {
    // A short value of another type can be copied into value before the type test fails, so it is
    // put back to 0.
    if (!ReadDword(key, L"DisablePowerOff", value)) value = 0;
    RegCloseKey(key);
  }
  return value;
}

}  // namespace

// The result tells which timers the settings document describes: 1 for power-off, 2 for power
// saving, 3 for both. The limits themselves go into globals, and a document that cannot be loaded
// or parsed gives 0 and leaves them as they were.
DWORD CZELBaseLLD::GetPowerTimerLimits() {
  DWORD dwResult = 0;
  FUNC_TRACE(L"GetPowerTimerLimits");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  // The lambda lets every early return pass through dwResult, which the trace reports.
  dwResult = [&]() -> DWORD {
    BSTR text = nullptr;
    if (!GetXMLfromResources(&text, m_uSupportedSettingsID)) return 0;
    MSXML6StoreSTL store;
    const bool bParsed = store.ParseXML(text);
    SysFreeString(text);
    if (!bParsed) return 0;
    DWORD flags = 0;
    if (store.SetContext(L"//HardwareSettings/OffTimeout/Range/Value")) {
      flags |= 1;
      const DWORD geo = SystemGeoId();
      // The location decides the minimum and the default; only the maximum comes from the
      // document.
      if (geo == 39 || geo == 166 || geo == 244) {
        g_wOffTimeMin = 0;
        g_wOffTimeDefault = 0;
      } else {
        g_wOffTimeMin = 30;
        g_wOffTimeDefault = 240;
      }
      g_wOffTimeMax = AttributeOr(store, L"Maximum", 4320);
    }
    if (store.SetContext(L"//HardwareSettings/SleepTimeout/Range/Value")) {
      flags |= 2;
      g_wSleepTimeMin = AttributeOr(store, L"Minimum", 0);
      g_wSleepTimeMax = AttributeOr(store, L"Maximum", 240);
      g_wSleepTimeDefault = AttributeOr(store, L"Default", 15);
    }
    HKEY key = nullptr;
    const std::wstring path = L"Software\\Kestrelon\\" + m_strHalModel + L"\\SleepTime\\";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
      DWORD min = 0, max = 0;
      // The registry limits replace the document's only as a complete pair in the right order.
      // They do not change the returned flags.
      if (ReadDword(key, L"Min", min) && ReadDword(key, L"Max", max) && min <= max) {
        g_wSleepTimeMin = static_cast<WORD>(min);
        g_wSleepTimeMax = static_cast<WORD>(max);
      }
      RegCloseKey(key);
    }
    // std::clamp needs a lower bound no greater than the upper one, hence the inner max: with
    // minimum 20, maximum 10 and default 15, the default becomes 20.
    g_wSleepTimeDefault = std::clamp(g_wSleepTimeDefault, g_wSleepTimeMin, std::max(g_wSleepTimeMin, g_wSleepTimeMax));
    return flags;
  }();
  return dwResult;
}

// Each field of nvm takes a new value only after its send succeeded. Power saving is settled
// first, because the power-off time is then measured against it.
void CZELAVisionLLD::ClampPowerTimers(const AvisionInq& inq, AvisionNVMData& nvm) {
  const DWORD flags = GetPowerTimerLimits();
  if ((flags & 2) != 0) {
    if (nvm.PowerSavingTime > g_wSleepTimeMax && SendPowerSavingTime(g_wSleepTimeMax)) {
      nvm.PowerSavingTime = g_wSleepTimeMax;
    }
    if (nvm.PowerSavingTime < g_wSleepTimeMin && SendPowerSavingTime(g_wSleepTimeMin)) {
      nvm.PowerSavingTime = g_wSleepTimeMin;
    }
  }
  if (!HasPowerOffTimer(inq)) return;
  // This setting comes before the limits: it sends 0 even where the minimum is 30.
  if (DisablePowerOff() != 0) {
    if (nvm.PowerOffTime != 0 && SendPowerOffTime(0)) nvm.PowerOffTime = 0;
    return;
  }
  if ((flags & 1) == 0) return;
  WORD target = nvm.PowerOffTime > g_wOffTimeMax ? g_wOffTimeMax : std::max(nvm.PowerOffTime, g_wOffTimeMin);
  // Power-off is not to come before power saving, but 0 stays 0. With limits 30 to 4320, a stored
  // 10 becomes 30, then 60 if PowerSavingTime is 60.
  if (target != 0 && (flags & 2) != 0) target = std::max(target, nvm.PowerSavingTime);
  if (target != nvm.PowerOffTime && SendPowerOffTime(target)) nvm.PowerOffTime = target;
}

// The time-out is a field shared by the scanner's commands, so it is set again before the send.
bool CZELAVisionLLD::SendPowerSavingTime(WORD wMinutes) {
  m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
  return Commands().SendPowerSavingTime(wMinutes);
}

bool CZELAVisionLLD::SendPowerOffTime(WORD wMinutes) {
  m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
  return Commands().SendPowerOffTime(wMinutes);
}

bool CZELAVisionLLD::HasPowerOffTimer(const AvisionInq& inq) { return InquiryHasPowerOffTimer(inq); }
