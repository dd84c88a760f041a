// The process's environment as Windows code sees it: names compare case-insensitively, and
// "Path" is the Windows search path (";"-separated Windows folders) that LoadLibraryW
// searches. It starts from the host environment with two exceptions: the host's PATH (a
// Linux search path) stays out, and "Path" comes from a host variable spelled exactly "Path"
// (what HostEnvironmentBlock passes to a child), else from kDefaultPath. The Windows folder
// variables (SystemRoot, windir, ProgramData, ProgramFiles, CommonProgramFiles, ...) are added
// when the host does not set them. Changes stay inside the process (and its children through
// HostEnvironmentBlock); the host environment is never written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// The value's length into buffer (size characters) and the length without terminator; when
// the buffer is too small (or null), the size needed including the terminator; 0 with
// ERROR_ENVVAR_NOT_FOUND for a variable that does not exist (0 and ERROR_SUCCESS for an empty
// value that fits).
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Set (value) or remove (null value) a variable; FALSE with ERROR_INVALID_PARAMETER for a null
// or empty name or one containing "=".
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Replace each %NAME% of a defined variable by its value (undefined ones stay as written).
// The characters needed including the terminator; dst is filled only when they fit.
DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size);

namespace lmn45::platform::fs {

inline constexpr const wchar_t* kDefaultPath = L"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem";

// A variable's value, or nothing when it does not exist.
std::optional<std::wstring> GetEnvironmentValue(const std::wstring& name);

// The environment for a child process, as NAME=value entries in UTF-8: every variable of the
// Windows environment ("Path" under that spelling) plus the host's own PATH.
std::vector<std::string> HostEnvironmentBlock();

// Test hook: the whole environment as it is now comes back when the object is destroyed.
class EnvironmentSnapshot {
 public:
  EnvironmentSnapshot();
  ~EnvironmentSnapshot();
  EnvironmentSnapshot(const EnvironmentSnapshot&) = delete;
  EnvironmentSnapshot& operator=(const EnvironmentSnapshot&) = delete;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_saved;
};

}  // namespace lmn45::platform::fs
