// Response tables of the VRS path: the two gamma tables, the tone curve of the tuning and the
// grey or colour response sent to the source.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cw4hal/TWAINwrap.h"
#include "platform/registry/Registry.h"

namespace {

// This model's fixed response, whatever the channel and the record.
constexpr BYTE kFixedGamma[256] = {
#include "cw4hal/res/FixedGamma.inc"
};

constexpr wchar_t kTuneKey[] = L"SOFTWARE\\Kestrelon\\Clickwell 4.0\\Global\\TuneGammaForVRS";

// Anything but a REG_DWORD of exactly 1 reads as off, a missing key included. KEY_WOW64_64KEY
// makes a 32-bit process read the same 64-bit view as a 64-bit one.
bool TuningEnabled() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTuneKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0, type = 0, size = sizeof(value);
  LONG result = RegQueryValueExW(key, L"Enabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD && value == 1;
}

}  // namespace

BYTE ToneCurve(BYTE v, BYTE b, BYTE c, double g) {
  double e = (b - 128.0) / 128.0;
  double f = v / 255.0;
  // A negative e scales the input towards 0, a positive one moves it towards 1: f = 0.8 becomes
  // 0.4 with b = 64 and 0.9 with b = 192.
  double y = e < 0 ? (e + 1) * f : (1 - f) * e + f;
  double p = (c - 128.0) / 128.0;
  // The upper half is folded onto the lower one here and unfolded again at r, which keeps the
  // contrast curve symmetric about 0.5.
  double h = y > 0.5 ? 1 - y : y;
  if (h < 0) h = 0;
  // p turns into the exponent: c = 64 gives 0.5, c = 128 gives 1 (no change) and c = 192 gives 2.
  if (p < 0) p = p + 1;
  else p = p == 1.0 ? 127.0 : 1 / (1 - p);
  double l = std::pow(2 * h, p) * 0.5;
  double r = y > 0.5 ? 1 - l : l;
  return static_cast<BYTE>(static_cast<int>(std::pow(r, 1 / g) * 255));
}

// A straight ramp, shifted by brightness and tilted about the middle by contrast. The length
// counts entries: from 65536 on, 65536 entries of 16 bits are written, so the buffer must hold
// 131072 bytes.
bool CTWAINwrap::BuildGammaTable(int, const _CWSCANINFO* pinfo, void* buffer, DWORD length) {
  if (length < 256 || !pinfo || !buffer) return false;
  const int n = length < 65536 ? 256 : 65536;
  const double o = n - 1;
  const double brightness = std::clamp<LONG>(pinfo->Intensity, 10, 90);
  const double contrast = std::clamp<LONG>(pinfo->Contrast, 10, 90);
  const double quarter = std::atan(1.0);  // pi / 4
  // The inverse slope of the ramp: contrast 50 gives tan 45° = 1, contrast 90 gives tan 9°, about
  // 0.16, a steep ramp.
  const double r = std::tan(quarter + (50 - contrast) * 2 * quarter / 100);
  const double m = n / 2;
  const double d = brightness / 100 * o - o / 2;
  for (int i = 0; i < n; ++i) {
    double w = std::clamp(i + d, 0.0, o);
    double result = (m - m * r < w && w < m + m * r) ? (w - m) / r + m : w >= m + m * r ? o : 0;
    double entry = std::min(o, std::trunc(result + 0.5));
    if (n == 256) static_cast<BYTE*>(buffer)[i] = static_cast<BYTE>(entry);
    else static_cast<uint16_t*>(buffer)[i] = static_cast<uint16_t>(entry);
  }
  return true;
}

// Writes 256 bytes even when the length is larger; the rest of the buffer stays as it was.
bool CTWAINwrapOver::BuildGammaTable(int, const _CWSCANINFO*, void* buffer, DWORD length) {
  if (length < 256 || !buffer) return false;
  std::memcpy(buffer, kFixedGamma, sizeof(kFixedGamma));
  return true;
}

DWORD CTWAINwrap::SetResponseTables(const _CWSCANINFO* pinfo) {
  const DWORD type = pinfo->DataType;
  const bool grey = type == CWSCANMODE_GREY || type == CWSCANMODE_GREY16;
  const bool colour = type == CWSCANMODE_COLOR || type == CWSCANMODE_COLOR48;
  if (!grey && !colour) return CWHARDWARE_STATUS_OK;
  BYTE tables[3][256] = {};
  const int count = grey ? 1 : 3;
  for (int i = 0; i < count; ++i) BuildGammaTable(grey ? 0 : i + 1, pinfo, tables[i], 256);
  if (TuningEnabled()) {
    // Percent to byte: 50 becomes 128, which ToneCurve takes as neutral.
    BYTE b = static_cast<BYTE>(static_cast<DWORD>(pinfo->Intensity * 256 / 100) % 256);
    BYTE c = static_cast<BYTE>(static_cast<DWORD>(pinfo->Contrast * 256 / 100) % 256);
    for (int i = 0; i < count; ++i)
      for (BYTE& v : tables[i]) v = ToneCurve(v, b, c, 1.0);
  }
  TW_ELEMENT8 response[256];
  for (int i = 0; i < 256; ++i) {
    response[i].Index = static_cast<TW_UINT8>(i);
    response[i].Channel1 = tables[0][i];
    response[i].Channel2 = grey ? tables[0][i] : tables[1][i];
    response[i].Channel3 = grey ? tables[0][i] : tables[2][i];
  }
  TWRESULT result = grey ? Session()->SetGrayResponse(response) : Session()->SetRGBResponse(response);
  // Only TWRESULT_BUMMER counts as a failure; other results still report success.
  return result == TWRESULT_BUMMER ? static_cast<DWORD>(CWHARDWARE_STATUS_FAIL) : static_cast<DWORD>(CWHARDWARE_STATUS_OK);
}
