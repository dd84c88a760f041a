/*
 * Loads modules, finds their exports and frees them, by forwarding to the module concern if its
 * header exists at compile time, else through dlopen, whose handle then serves as the HMODULE.
 */
#include "platform/com/ModuleLoader.h"

#include "platform/base/WinError.h"

#if __has_include("platform/module/Module.h")
#include "platform/module/Module.h"

namespace lmn45::com {
HMODULE LoadModule(LPCWSTR windowsPath) { return LoadLibraryW(windowsPath); }
void* ModuleProc(HMODULE module, const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); }
BOOL FreeModule(HMODULE module) { return FreeLibrary(module); }
}  // namespace lmn45::com

#else
#include <dlfcn.h>

#include <string>

#include "platform/fs/WinPath.h"

namespace lmn45::com {

HMODULE LoadModule(LPCWSTR windowsPath) {
  std::string host;
  if (!windowsPath || lmn45::platform::fs::WindowsToHostPath(windowsPath, host) != ERROR_SUCCESS) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes a module with unresolved functions fail here instead of at a later call;
  // RTLD_LOCAL keeps its symbols from resolving those of modules loaded afterwards.
  void* module = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}

void* ModuleProc(HMODULE module, const char* name) {
  void* proc = module ? dlsym(module, name) : nullptr;
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

BOOL FreeModule(HMODULE module) { return module && dlclose(module) == 0; }

}  // namespace lmn45::com
#endif
