// How COM and its clients load server and helper modules named by Windows paths: through the
// module concern's LoadLibraryW, GetProcAddress and FreeLibrary when the build has it, else
// by opening the file that the path names in the drive tree.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::com {

// Null with the thread's last error set when the module cannot be loaded.
HMODULE LoadModule(LPCWSTR windowsPath);
// Null when the module has no such export.
void* ModuleProc(HMODULE module, const char* name);
BOOL FreeModule(HMODULE module);

}  // namespace lmn45::com
