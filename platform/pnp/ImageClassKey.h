// The still-image device class key under HKLM, below which every installed device of the class
// has its device key (a four-digit number), and the one walk over its subkeys that the readers
// of the device keys share.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace lmn45::platform::pnp {

// The parent of the device class keys, and the still-image class's GUID as its key's name (and
// the head of its devices' driver key names, "{...}\NNNN").
inline constexpr wchar_t kClassKeysPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";
inline constexpr wchar_t kImageClassGuidText[] = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr wchar_t kImageClassKeyPath[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
static_assert(std::wstring_view(kImageClassKeyPath).starts_with(kClassKeysPath) &&
              std::wstring_view(kImageClassKeyPath).ends_with(kImageClassGuidText) &&
              std::wstring_view(kImageClassKeyPath).size() ==
                  std::wstring_view(kClassKeysPath).size() + std::wstring_view(kImageClassGuidText).size());

// The path under HKLM of one device's key below the class key ("...\\{GUID}\\0000").
inline std::wstring ImageClassDeviceKeyPath(const std::wstring& number) {
  return kImageClassKeyPath + (L"\\" + number);
}

// A string value of one device's key: empty when the key or the value is missing, is no string or
// holds 520 characters or more.
inline std::wstring ReadImageClassDeviceString(const std::wstring& number, const wchar_t* name) {
  wchar_t buffer[520] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, ImageClassDeviceKeyPath(number).c_str(), name, RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS)
    return {};
  return buffer;
}

// Opens the class key for reading and hands each subkey, in index order, to
// visit(HKEY classKey, const wchar_t* name) (names of up to 255 characters), until the
// enumeration ends or visit answers true; then closes the class key. False when the class key
// does not open.
template <class Visit>
bool ForEachImageClassSubkey(Visit visit) {
  HKEY classKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKeyPath, 0, KEY_READ, &classKey) != ERROR_SUCCESS) return false;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256] = {};
    DWORD length = 256;
    if (RegEnumKeyExW(classKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (visit(classKey, static_cast<const wchar_t*>(name))) break;
  }
  RegCloseKey(classKey);
  return true;
}

}  // namespace lmn45::platform::pnp
