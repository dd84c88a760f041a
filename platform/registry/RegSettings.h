// Settings kept in the registry under one key path written as Qt's native settings name it
// ("HKEY_CURRENT_USER\Software\Kestrelon\FWUpdater\Scanner"): the root key's full name, a
// backslash and the subkey path. Qt's own native settings are not the registry here, so the
// panels and the firmware updater read and write their per-user values through this class.
//
// Integers are written as REG_DWORD. A value reads as an integer from REG_DWORD or REG_QWORD
// data (the low 32 bits), or from string data that is a whole decimal number (with an optional
// sign); anything else, a missing value or a missing key reads as the default.
#pragma once

#include <string>

#include "platform/registry/Registry.h"

namespace lmn45::registry {

class RegistrySettings {
 public:
  explicit RegistrySettings(std::wstring path);

  // The key path that was given, and whether its root key name was understood
  // (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CLASSES_ROOT or their short forms).
  const std::wstring& Path() const { return m_path; }
  bool IsValid() const { return m_root != nullptr; }

  bool Contains(const std::wstring& name) const;
  int ValueInt(const std::wstring& name, int defaultValue) const;
  // Creates the key when needed and writes value as REG_DWORD; the registry's error code.
  LONG SetValueDword(const std::wstring& name, DWORD value);

 private:
  std::wstring m_path;
  HKEY m_root = nullptr;
  std::wstring m_subKey;
};

}  // namespace lmn45::registry
