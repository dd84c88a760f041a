// Small registry steps shared by the COM stand-in: string values by key path, GUID texts.
#pragma once

#include <string>

#include "platform/base/Guid.h"
#include "platform/registry/Registry.h"

namespace lmn45::com::reg {

// "{XXXXXXXX-...}" in upper case.
std::wstring GuidText(REFGUID guid);
// The string value name (null: the default value) of root\subKey, or false. flags may name a
// registry view (RRF_SUBKEY_WOW6464KEY, RRF_SUBKEY_WOW6432KEY).
bool ReadString(HKEY root, const std::wstring& subKey, const wchar_t* name, std::wstring* value, DWORD flags = 0);
// The same in the process's own view, else in the 64-bit view, where the 64-bit servers and
// their interfaces are registered (so that a 32-bit client reaches them).
bool ReadClassString(const std::wstring& subKey, const wchar_t* name, std::wstring* value);
// Creates root\subKey and sets its string value; the Win32 error.
LONG WriteString(HKEY root, const std::wstring& subKey, const wchar_t* name, const std::wstring& value);
// The classes root that registration writes to: HKLM\Software\Classes or HKCU\Software\Classes.
HKEY ClassesRoot(bool perUser, std::wstring* prefix);

}  // namespace lmn45::com::reg
