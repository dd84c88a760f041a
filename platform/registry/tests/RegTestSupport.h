// Small helpers of the registry tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/RegKeys.h"
#include "platform/registry/Registry.h"

namespace lmn45::registry::test {

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

inline HKEY Create(HKEY root, const wchar_t* path, REGSAM sam = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &key, nullptr), ERROR_SUCCESS) << path;
  return key;
}

inline LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

inline LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// The string value root\path\name read with RegGetValueW, or "<error N>".
inline std::wstring ReadString(HKEY root, const wchar_t* path, const wchar_t* name, DWORD flags = 0) {
  WCHAR buffer[512];
  DWORD size = sizeof(buffer);
  LONG rc = RegGetValueW(root, path, name, RRF_RT_REG_SZ | flags, nullptr, buffer, &size);
  if (rc != ERROR_SUCCESS) return L"<error " + std::to_wstring(rc) + L">";
  return buffer;
}

// Whether root\path opens, by default in the process's own view (the 32-bit one in a 32-bit
// process), where the tests' keys made without a view flag are.
inline bool KeyExists(HKEY root, const wchar_t* path, REGSAM sam = 0) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ | sam, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// The bytes the store keeps for a value of an open key.
inline std::vector<BYTE> StoredBytes(HKEY key, const wchar_t* name) {
  Transaction t(false);
  Node node;
  if (ResolveHandle(t, key, node) != ERROR_SUCCESS) return {};
  auto value = NodeValue(t, node, name ? name : L"");
  return value ? value->data : std::vector<BYTE>{};
}

// The names that RegEnumKeyExW (or RegEnumValueW) hands out, index by index.
inline std::vector<std::wstring> EnumNames(HKEY key, bool values) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD size = 256;
    LONG rc = values ? RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)
                     : RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  return names;
}

inline std::vector<std::wstring> SubkeyNames(HKEY key) { return EnumNames(key, false); }
inline std::vector<std::wstring> ValueNames(HKEY key) { return EnumNames(key, true); }

}  // namespace lmn45::registry::test
