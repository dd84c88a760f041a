/*
 * Puts a built module into the drive tree as a symbolic link and writes the registry keys that
 * name it as an in-process server. The two entry points do not depend on each other: registering
 * stores the path as text and does not look for a file there.
 */
#include "servers/testing/InstallModule.h"

#include <filesystem>
#include <string>

#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"

namespace lmn45::outside::testing {
namespace {

// The size is in bytes and includes the terminating null: "Both" is stored as five characters.
bool SetText(HKEY key, const wchar_t* value, const std::wstring& text) {
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Creates the key under HKLM and sets its values; false when a step fails.
bool WriteKey(const std::wstring& subKey, const wchar_t* value, const std::wstring& text,
              const wchar_t* secondValue = nullptr, const wchar_t* secondText = nullptr) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  bool ok = SetText(key, value, text) && (!secondValue || SetText(key, secondValue, secondText));
  RegCloseKey(key);
  return ok;
}

}  // namespace

bool PlaceModule(const char* builtFile, const wchar_t* windowsPath) {
  std::string host;
  if (lmn45::platform::fs::WindowsToHostPath(windowsPath, host) != ERROR_SUCCESS) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
  // An existing name would make create_symlink fail. Each call resets error, so the result is that
  // of the link itself.
  std::filesystem::remove(host, error);
  std::filesystem::create_symlink(builtFile, host, error);
  return !error;
}

bool RegisterInprocServer(REFCLSID clsid, const wchar_t* windowsPath, const wchar_t* className) {
  // The GUID text takes 38 characters and a null, which fits in 40.
  wchar_t guid[40] = {};
  StringFromGUID2(clsid, guid, 40);
  std::wstring classKey = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + guid;
  return WriteKey(classKey + L"\\InprocServer32", nullptr, windowsPath, L"ThreadingModel", L"Both") &&
         (!className || WriteKey(classKey, nullptr, className));
}

}  // namespace lmn45::outside::testing
