/*
 * Reads and writes registry string values by key path, turns GUIDs into text and picks the classes
 * root. A failed read is a plain false, while a failed write hands back the Win32 error.
 */
#include "platform/com/RegistryText.h"

#include <vector>

namespace lmn45::com::reg {

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

bool ReadString(HKEY root, const std::wstring& subKey, const wchar_t* name, std::wstring* value, DWORD flags) {
  // Starts with room for 128 characters. On ERROR_MORE_DATA the buffer grows to the reported byte
  // size plus one character and the read repeats, so a value that grows between two reads only
  // costs another round.
  std::vector<wchar_t> data(128);
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LONG rc = RegGetValueW(root, subKey.c_str(), name, RRF_RT_REG_SZ | flags, nullptr, data.data(),
                           &size);
    if (rc == ERROR_MORE_DATA) {
      data.resize(size / sizeof(wchar_t) + 1);
      continue;
    }
    if (rc != ERROR_SUCCESS) return false;
    *value = data.data();
    return true;
  }
}

bool ReadClassString(const std::wstring& subKey, const wchar_t* name, std::wstring* value) {
  return ReadString(HKEY_CLASSES_ROOT, subKey, name, value) ||
         ReadString(HKEY_CLASSES_ROOT, subKey, name, value, RRF_SUBKEY_WOW6464KEY);
}

LONG WriteString(HKEY root, const std::wstring& subKey, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes and includes the terminating null: "ab" takes (2 + 1) * sizeof(wchar_t).
  rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc;
}

HKEY ClassesRoot(bool perUser, std::wstring* prefix) {
  *prefix = L"Software\\Classes\\";
  return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

}  // namespace lmn45::com::reg
