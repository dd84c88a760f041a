// What registration left: every key below a hive's Software\Classes and every value, as "key"
// and "key [name]=data" lines (data "?" for a value that is not REG_SZ).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace lmn45::com::testing {

inline void DumpKeys(HKEY root, const std::wstring& path, const std::wstring& shown, std::set<std::wstring>* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  if (!shown.empty()) out->insert(shown);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    BYTE data[1024];
    DWORD size = sizeof data, type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::wstring text = type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data)) : L"?";
    out->insert(shown + L" [" + name + L"]=" + text);
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(name);
  }
  RegCloseKey(key);
  for (const std::wstring& sub : subkeys)
    DumpKeys(root, path + L"\\" + sub, shown.empty() ? sub : shown + L"\\" + sub, out);
}

inline std::set<std::wstring> Classes(HKEY hive) {
  std::set<std::wstring> keys;
  DumpKeys(hive, L"Software\\Classes", L"", &keys);
  return keys;
}

}  // namespace lmn45::com::testing
