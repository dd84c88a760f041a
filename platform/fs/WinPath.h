// Windows paths and the drive tree. Code composes Windows paths ("C:\Program Files\...") and
// they are translated here, and only here, at the file-system boundary:
//   "C:\Program Files\Common Files\Kestrelon\x.dll"
//     -> "$LMN45_ROOT/drive_c/Program Files/Common Files/Kestrelon/x.dll"
// The drive letter becomes drive_<lower-case letter>; "\" and "/" both separate; repeated
// separators, "." and a trailing separator fall away; ".." steps up but never above the
// drive; each component loses trailing dots and blanks, as Windows names do. A "\\?\"
// prefix is accepted. Letter case is kept as written: the drive tree is case-sensitive, so
// every component must be spelled as the rest of the system spells it.
// Refused: relative paths ("x", "C:x", "\x"), UNC and device paths, ".." above the drive,
// characters Windows forbids in names (< > " | ? * : and control characters).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace lmn45::platform::fs {

// The normal form of an absolute Windows path: "C:\a\b" (upper-case drive letter, single
// backslashes, no trailing backslash except "C:\"). ERROR_SUCCESS, or ERROR_INVALID_NAME for
// forbidden characters, ERROR_BAD_PATHNAME for a path that is not absolute on a drive or
// climbs above it.
DWORD NormalizeWindowsPath(std::wstring_view winPath, std::wstring& normal);

// The host path of a Windows path under the current root (codes as NormalizeWindowsPath).
DWORD WindowsToHostPath(std::wstring_view winPath, std::string& hostPath);

// The Windows path of a host path inside a drive tree of the current root ("C:\..."); false
// for a host path outside every drive tree.
bool HostToWindowsPath(std::string_view hostPath, std::wstring& winPath);

}  // namespace lmn45::platform::fs
