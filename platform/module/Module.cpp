/*
 * Maps the Windows module calls onto the ELF loader. A name is turned into a host file and given
 * to dlopen, and the table then keeps one loader reference and a count of loads per module, keyed
 * by the address where the image starts. dlopen runs the module's ModuleEntry constructor, which
 * records the attach result that Load reads straight afterwards; dlclose runs the destructor,
 * which learns from t_freeing whether this is an unload or the end of the process. The table and
 * the attach results are shared under g_lock.
 */
#include "platform/module/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/fs/Environment.h"
#include "platform/fs/WinPath.h"
#include "platform/thread/Thread.h"

namespace {

using lmn45::platform::FromUtf8;
using lmn45::platform::ToUtf8;
namespace fs = lmn45::platform::fs;

// Modules every process has; their procedures are the platform's own.
const wchar_t* const kSystemModules[] = {L"kernel32.dll", L"advapi32.dll", L"user32.dll", L"version.dll",
                                         L"ole32.dll",    L"oleaut32.dll", L"shell32.dll", L"setupapi.dll",
                                         L"cfgmgr32.dll", L"ntdll.dll",    L"wtsapi32.dll"};
constexpr size_t kSystemCount = sizeof(kSystemModules) / sizeof(kSystemModules[0]);
char g_systemHandles[kSystemCount];  // their HMODULEs are these addresses

struct Loaded {
  void* dl = nullptr;
  std::wstring windowsPath;
  int refs = 0;
};

// Recursive because Load and FreeLibrary hold it across dlopen and dlclose, where ModuleEntry's
// constructor and destructor take it again on the same thread.
std::recursive_mutex g_lock;
std::map<HMODULE, Loaded>& Table() {
  // Modules with an entry depend on this library, so they unload (and detach) before it.
  static std::map<HMODULE, Loaded> table;
  return table;
}
// Keyed like the table. An entry lives from the end of the attach call to the end of the detach,
// so a later image at the same address starts without an old result.
std::map<HMODULE, bool>& AttachResults() {
  static std::map<HMODULE, bool> results;
  return results;
}
// Set around dlclose on the thread that unloads. It is per thread, so a ModuleEntry destructor
// running on another thread is not mistaken for part of this unload.
thread_local bool t_freeing = false;
std::wstring g_executablePath;
// Taken at static initialisation, so a later change of the working directory does not alter how a
// relative argv[0] is resolved.
const std::string g_startFolder = [] {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}();

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring BaseName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring WithExtension(std::wstring name) {
  if (BaseName(name).find(L'.') == std::wstring::npos) name += L".dll";
  return name;
}

int SystemIndex(const std::wstring& name) {
  std::wstring lower = Lower(WithExtension(BaseName(name)));
  for (size_t i = 0; i < kSystemCount; ++i)
    if (lower == kSystemModules[i]) return static_cast<int>(i);
  return -1;
}

int SystemIndex(HMODULE module) {
  for (size_t i = 0; i < kSystemCount; ++i)
    if (module == &g_systemHandles[i]) return static_cast<int>(i);
  return -1;
}

std::wstring HostToWindows(const std::string& host) {
  std::wstring win;
  if (fs::HostToWindowsPath(host, win)) return win;
  win = FromUtf8(host);
  for (wchar_t& c : win)
    if (c == L'/') c = L'\\';
  return win;
}

// The host file of a Windows path, its last component matched without regard to case.
std::string FindHostFile(const std::wstring& windowsPath) {
  std::string host;
  if (fs::WindowsToHostPath(windowsPath, host) != ERROR_SUCCESS) return {};
  std::error_code ec;
  if (std::filesystem::is_regular_file(host, ec)) return host;
  std::filesystem::path p(host);
  std::wstring wanted = Lower(FromUtf8(p.filename().string()));
  // With the error code given, a folder that cannot be opened yields no entries instead of
  // throwing, and the answer is empty.
  for (const auto& entry : std::filesystem::directory_iterator(p.parent_path(), ec))
    if (Lower(FromUtf8(entry.path().filename().string())) == wanted && entry.is_regular_file(ec))
      return entry.path().string();
  return {};
}

std::wstring Folder(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring ExecutablePath() {
  if (!g_executablePath.empty()) return g_executablePath;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  std::filesystem::path path;
  // A slash means the program was started by path: that path is kept, made absolute and tidied as
  // text only, so links stay unresolved. Without a slash argv[0] does not tell the folder, and the
  // kernel's link to the running file is used.
  if (argv0.find('/') != std::string::npos) {
    path = std::filesystem::path(argv0).is_absolute() ? std::filesystem::path(argv0)
                                                     : std::filesystem::path(g_startFolder) / argv0;
    path = path.lexically_normal();
  } else {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
  return HostToWindows(path.string());
}

HMODULE ImageOf(void* dl) {
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  // l_ld points to the module's dynamic section, inside its image, so dladdr yields the same base
  // address that ModuleEntry gets from its anchor. The two must agree for the attach result to be
  // found.
  return lmn45::module::ModuleFromAddress(map->l_ld);
}

// Adds the load offset to the first loadable segment's address: a program linked at 0x400000 with
// offset 0 gives 0x400000. The result is kept, as the image does not move.
HMODULE ExecutableImage() {
  static HMODULE image = [] {
    HMODULE found = nullptr;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* out) {
          for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD) {
              *static_cast<HMODULE*>(out) = reinterpret_cast<HMODULE>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
              break;
            }
          return 1;  // the first object is the executable
        },
        &found);
    return found;
  }();
  return image;
}

// The host file of a loaded image that did not come through LoadLibraryW.
std::string ImageFile(HMODULE module) {
  Dl_info info{};
  if (module && dladdr(module, &info) && info.dli_fname) return info.dli_fname;
  return {};
}

HMODULE Load(std::wstring windowsPath, const std::string& host) {
  // The module keeps the file's own spelling of its name.
  windowsPath = Folder(windowsPath) + L"\\" + FromUtf8(std::filesystem::path(host).filename().string());
  // RTLD_NOW makes a missing function fail here and not at a later call into the module.
  void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE module = ImageOf(dl);
  auto result = AttachResults().find(module);
  // The attach code answered FALSE: the reference is dropped at once, with t_freeing set so that
  // the detach sees a null reserved. A module without a ModuleEntry has no result and passes.
  if (result != AttachResults().end() && !result->second && Table().count(module) == 0) {
    t_freeing = true;
    dlclose(dl);
    t_freeing = false;
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  Loaded& entry = Table()[module];
  // Zero means the entry was just made by operator[]. Otherwise the same image was reached by
  // another path, and the path of the first load stays.
  if (entry.refs == 0) {
    entry.windowsPath = windowsPath;
    entry.dl = dl;
  } else {
    dlclose(dl);  // the table keeps one loader reference per module
  }
  ++entry.refs;
  return module;
}

// A bare name is compared with the last components, a name with a folder with the whole stored
// path, both in lower case. No reference is added; callers that need one raise refs.
HMODULE FindLoaded(const std::wstring& name) {
  bool bare = name.find_first_of(L"\\/") == std::wstring::npos;
  std::wstring wanted = Lower(bare ? WithExtension(name) : name);
  for (auto& [module, entry] : Table())
    if ((bare ? Lower(BaseName(entry.windowsPath)) : Lower(entry.windowsPath)) == wanted) return module;
  return nullptr;
}

}  // namespace

namespace lmn45::module {

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

void SetExecutablePath(const std::wstring& windowsPath) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_executablePath = windowsPath;
}

std::string HostFileOf(const std::wstring& windowsPath) { return FindHostFile(windowsPath); }

ModuleEntry::ModuleEntry(const void* anchor, EntryFunction entry) : m_module(ModuleFromAddress(anchor)), m_entry(entry) {
  BOOL ok = m_entry(m_module, DLL_PROCESS_ATTACH, nullptr);
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  AttachResults()[m_module] = ok != FALSE;
}

ModuleEntry::~ModuleEntry() {
  // Copied before the entry runs, because detach code that frees another module resets t_freeing
  // to false, and the wait below would then be skipped.
  const bool freeing = t_freeing;
  m_entry(m_module, DLL_PROCESS_DETACH, freeing ? nullptr : reinterpret_cast<LPVOID>(1));
  // FreeLibrary returns only once no thread runs the module's code any more; its detach steps
  // have told its threads to end. (At process end the threads go with the process.)
  if (freeing) lmn45::platform::WaitForModuleThreads(m_module);
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  AttachResults().erase(m_module);
}

}  // namespace lmn45::module

extern "C" {

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr || *lpLibFileName == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring name(lpLibFileName);
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  bool bare = name.find_first_of(L"\\/") == std::wstring::npos;
  if (bare) {
    int system = SystemIndex(name);
    if (system >= 0) return &g_systemHandles[system];
    name = WithExtension(name);
    if (HMODULE loaded = FindLoaded(name)) {
      ++Table()[loaded].refs;
      return loaded;
    }
    std::vector<std::wstring> folders{Folder(ExecutablePath())};
    std::wstring path = fs::GetEnvironmentValue(L"Path").value_or(L"");
    size_t start = 0;
    // Splits at semicolons: "A;B" gives "A" from 0 and "B" from 2, then start becomes 4, past the
    // size of 3, and the loop ends. Empty pieces are dropped.
    while (start <= path.size()) {
      size_t end = path.find(L';', start);
      if (end == std::wstring::npos) end = path.size();
      std::wstring folder = path.substr(start, end - start);
      while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
      if (!folder.empty()) folders.push_back(folder);
      start = end + 1;
    }
    // The first folder that has the file decides: if that file fails to load, its error is
    // returned and later folders are not tried.
    for (const std::wstring& folder : folders) {
      std::wstring candidate = folder + L"\\" + name;
      std::string host = FindHostFile(candidate);
      if (!host.empty()) {
        std::wstring normal;
        if (fs::NormalizeWindowsPath(candidate, normal) != ERROR_SUCCESS) normal = candidate;
        return Load(normal, host);
      }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::wstring normal;
  // A host path is loaded as it stands, with no search of the table first; if the image is already
  // loaded, Load finds it by its address and only raises the count.
  if (name[0] == L'/') {
    normal = HostToWindows(ToUtf8(name));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ToUtf8(name), ec)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return Load(normal, ToUtf8(name));
  }
  if (fs::NormalizeWindowsPath(name, normal) != ERROR_SUCCESS) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (HMODULE loaded = FindLoaded(normal)) {
    ++Table()[loaded].refs;
    return loaded;
  }
  std::string host = FindHostFile(normal);
  if (host.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Load(normal, host);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Values below 0x10000 are ordinals by the Windows convention, not pointers, and are refused
  // before anything reads them as a string.
  if (lpProcName == nullptr || reinterpret_cast<ULONG_PTR>(lpProcName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    auto it = Table().find(hModule);
    if (it != Table().end()) {
      symbol = dlsym(it->second.dl, lpProcName);
    } else if (hModule == nullptr || SystemIndex(hModule) >= 0) {
      symbol = dlsym(RTLD_DEFAULT, lpProcName);
      int system = SystemIndex(hModule);
      if (symbol == nullptr && system >= 0) {
        // The platform library staged under the system module's name, when this process
        // has not loaded it; it stays loaded, as system modules do.
        static void* staged[kSystemCount] = {};
        if (staged[system] == nullptr) {
          std::string host = FindHostFile(std::wstring(L"C:\\Windows\\System32\\") + kSystemModules[system]);
          if (!host.empty()) staged[system] = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (staged[system]) symbol = dlsym(staged[system], lpProcName);
      }
    } else {
      std::string file = ImageFile(hModule);
      // RTLD_NOLOAD gives a handle only if the image is already loaded, so nothing new is loaded
      // here. It still counts as a reference, hence the dlclose below.
      void* dl = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (dl == nullptr && hModule != ExecutableImage()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      symbol = dl ? dlsym(dl, lpProcName) : dlsym(RTLD_DEFAULT, lpProcName);
      if (dl) dlclose(dl);
    }
  }
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (SystemIndex(hLibModule) >= 0) return TRUE;
  std::unique_lock<std::recursive_mutex> guard(g_lock);
  auto it = Table().find(hLibModule);
  if (it == Table().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second.refs > 0) return TRUE;
  void* dl = it->second.dl;
  // The entry goes before dlclose runs the detach code, so that code no longer finds the module in
  // the table. dl was copied out first because erase destroys the entry.
  Table().erase(it);
  t_freeing = true;
  dlclose(dl);
  t_freeing = false;
  return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return ExecutableImage();
  std::wstring name(lpModuleName);
  int system = SystemIndex(name);
  if (system >= 0 && name.find_first_of(L"\\/") == std::wstring::npos) return &g_systemHandles[system];
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  if (HMODULE loaded = FindLoaded(name)) return loaded;
  std::wstring exe = ExecutablePath();
  if (Lower(name) == Lower(exe) || Lower(WithExtension(name)) == Lower(BaseName(exe))) return ExecutableImage();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::wstring path;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    int system = SystemIndex(hModule);
    auto it = Table().find(hModule);
    if (hModule == nullptr || hModule == ExecutableImage()) {
      path = ExecutablePath();
    } else if (system >= 0) {
      path = std::wstring(L"C:\\Windows\\System32\\") + kSystemModules[system];
    } else if (it != Table().end()) {
      path = it->second.windowsPath;
    } else {
      std::string file = ImageFile(hModule);
      // An address inside an image is not enough: dladdr accepts it, so the handle must also equal
      // the image's start.
      if (file.empty() || lmn45::module::ModuleFromAddress(hModule) != hModule) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
      }
      path = HostToWindows(file);
    }
  }
  if (lpFilename == nullptr || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminator needs a place too: 7 characters fit a buffer of 8, while 8 are cut to 7 and the
  // call returns 8.
  if (path.size() + 1 > nSize) {
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = L'\0';
  return static_cast<DWORD>(path.size());
}

}  // extern "C"
