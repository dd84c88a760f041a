// Modules: LoadLibraryW, GetProcAddress, FreeLibrary, GetModuleHandleW, GetModuleFileNameW, and
// the attach/detach entry of a module in place of DllMain.
//
// The module-name rule (here and nowhere else): a module is known by its Windows file name in
// the drive tree, and the file at that place is what gets loaded. The build stages every
// deliverable under its Windows name as a link to the ELF file it built (lmn45_stage), so
// "C:\...\lmn45lld.dll" is a link to liblmn45lld.so and loading it dlopens that.
//
// A bare name ("lmn45lld.dll"; ".dll" is added to a name without extension) is looked for in
// the modules already loaded, then in the executable's folder, then in each folder of the
// Windows-style "Path" (platform/fs/Environment.h); file names match without regard to case.
// A full Windows path loads that file. The system's own modules (kernel32.dll, advapi32.dll,
// user32.dll, version.dll, ...) are always present: their procedures are the platform's.
//
// HMODULE is the address where the module's ELF image starts; null means the executable.
// Errors: ERROR_MOD_NOT_FOUND (126), ERROR_PROC_NOT_FOUND (127), ERROR_BAD_EXE_FORMAT (193),
// ERROR_DLL_INIT_FAILED (1114) when the module's attach code answered FALSE.
#pragma once

#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// A procedure of unknown type (void (*)() so that casts to the real type draw no warning).
typedef void (*FARPROC)();

extern "C" {

HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// The Windows path of the module (the path it was loaded by), or of the executable for a null
// module; the characters copied without terminator, nSize with ERROR_INSUFFICIENT_BUFFER when
// the path was cut (the buffer then holds nSize - 1 characters and a terminator), 0 on error.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

}  // extern "C"

namespace lmn45::module {

typedef BOOL (*EntryFunction)(HMODULE module, DWORD reason, LPVOID reserved);

// The module whose image holds address (a function or object of that module).
HMODULE ModuleFromAddress(const void* address);

// The executable's Windows path: set by the program (a service started as a staged copy under
// its instance name may set it), else the path it was started by (argv[0], made absolute,
// links not resolved) turned into a Windows path when it lies in the drive tree, else the host
// path with "/" turned into "\".
void SetExecutablePath(const std::wstring& windowsPath);

// The host file at a Windows path by the module-name rule (its last component matched without
// regard to case), or empty: also what CreateProcessW starts.
std::string HostFileOf(const std::wstring& windowsPath);

// Used by LMN45_MODULE_ENTRY: runs entry(ATTACH) now and remembers the result; runs
// entry(DETACH) when the module unloads or the process ends (reserved non-null at process end).
class ModuleEntry {
 public:
  ModuleEntry(const void* anchor, EntryFunction entry);
  ~ModuleEntry();
  ModuleEntry(const ModuleEntry&) = delete;
  ModuleEntry& operator=(const ModuleEntry&) = delete;

 private:
  HMODULE m_module;
  EntryFunction m_entry;
};

}  // namespace lmn45::module

// In one source file of a module: LMN45_MODULE_ENTRY(MyDllMain), where MyDllMain has the
// DllMain signature BOOL (HMODULE, DWORD reason, LPVOID reserved).
#define LMN45_MODULE_ENTRY(entry)                                                       \
  namespace {                                                                           \
  const ::lmn45::module::ModuleEntry lmn45_module_entry_{                               \
      reinterpret_cast<const void*>(&lmn45_module_entry_), &(entry)};                   \
  }
