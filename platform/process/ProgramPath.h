// Which program a Windows command line starts, found through the drive tree with the
// module-name rule (platform/module/Module.h): the file at the Windows path, its last
// component matched without regard to case.
//
// With an application name, that file and no other (no search, no extension added; a relative
// name is taken in the current folder). Without one, the first word of the command line: a
// quoted word is the name; an unquoted one is tried up to each blank in turn, then whole
// ("C:\Program Files\x.exe -y" tries "C:\Program", then "C:\Program Files\x.exe"). A name
// without an extension gets ".exe". A name without a folder is looked for in the caller's
// executable folder, the current folder, C:\Windows\System32, C:\Windows\System, C:\Windows
// and the folders of "Path"; a name with a relative folder in the current folder. The current
// folder counts when the host's working folder lies in the drive tree.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::process {

struct Program {
  std::wstring windowsPath;             // the file's own spelling of its name
  std::string hostPath;                 // in the drive tree, links not resolved
  std::vector<std::wstring> arguments;  // the words after the program
};

// ERROR_SUCCESS; ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (the folder of a path is missing),
// ERROR_INVALID_PARAMETER (neither name nor command line).
DWORD FindProgram(LPCWSTR applicationName, LPCWSTR commandLine, Program* program);

}  // namespace lmn45::process
