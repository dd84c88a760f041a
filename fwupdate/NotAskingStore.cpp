#include "fwupdate/NotAskingStore.h"

#include "platform/registry/Registry.h"

namespace {

constexpr wchar_t kUpdaterKey[] = L"Software\\Kestrelon\\FWUpdater\\";
constexpr wchar_t kNotAsking[] = L"NotAsking";

}  // namespace

std::wstring NotAskingKeyPath(const std::wstring& friendlyNameWithoutSuffix) {
  return std::wstring(L"HKEY_CURRENT_USER\\") + kUpdaterKey + friendlyNameWithoutSuffix;
}

int ReadNotAsking(const std::wstring& friendlyNameWithoutSuffix) {
  HKEY key = nullptr;
  std::wstring path = kUpdaterKey + friendlyNameWithoutSuffix;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0, value = 0, size = sizeof(value);
  LONG rc = RegQueryValueExW(key, kNotAsking, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) ? static_cast<int>(value) : 0;
}

void WriteNotAsking(const std::wstring& friendlyNameWithoutSuffix, int value) {
  HKEY key = nullptr;
  std::wstring path = kUpdaterKey + friendlyNameWithoutSuffix;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD data = static_cast<DWORD>(value);
  RegSetValueExW(key, kNotAsking, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
  RegCloseKey(key);
}
