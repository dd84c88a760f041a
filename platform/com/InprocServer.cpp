/*
 * Finds a class's in-process server through the registry, loads the module and asks it for the
 * class object. Loaded modules sit in one process-wide table under a lock, keyed by path, so
 * classes that name the same path share an entry. An entry stays until the cleanup pass finds its
 * module willing to unload.
 */
#include "platform/com/InprocServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/module/Module.h"
#include "platform/registry/Registry.h"


namespace lmn45::com::detail {
namespace {

struct LoadedServer {
  HMODULE module;
  LPFNGETCLASSOBJECT getClassObject;
  LPFNCANUNLOADNOW canUnloadNow;  // may be null: such a module stays loaded
};

struct ServerTable {
  std::mutex lock;
  std::map<std::wstring, LoadedServer> servers;  // by the path the registry names
};

ServerTable& Servers() {
  static ServerTable* table = new ServerTable;  // outlives static destructors of other modules
  return *table;
}

// The default value of HKCR\CLSID\{clsid}\InprocServer32 (expanded), or empty.
std::wstring InprocServerPath(REFCLSID clsid) {
  // A GUID in braces takes 38 characters plus the terminator, so 40 suffice.
  wchar_t guid[40] = {};
  if (StringFromGUID2(clsid, guid, 40) == 0) return {};
  std::wstring subKey = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
  std::vector<wchar_t> data(MAX_PATH + 1);
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    LONG rc = RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                           data.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // size now holds the bytes needed, hence the division; the loop then reads again with the
      // larger buffer.
      data.resize(size / sizeof(wchar_t) + 1);
      continue;
    }
    if (rc != ERROR_SUCCESS) return {};
    return std::wstring(data.data());
  }
}

// Must run directly after the failed call, before another overwrites the thread's last error. The
// fallback covers an error of 0, which HRESULT_FROM_WIN32 would turn into S_OK.
HRESULT LastErrorAsHResult(HRESULT fallback) {
  DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : fallback;
}

}  // namespace

HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  std::wstring path = InprocServerPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;

  LPFNGETCLASSOBJECT getClassObject = nullptr;
  {
    ServerTable& table = Servers();
    // Held across the load, so two threads asking for the same new path make one entry with one
    // LoadLibraryW reference, which the cleanup pass matches with one FreeLibrary.
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.servers.find(path);
    if (it == table.servers.end()) {
      HMODULE module = LoadLibraryW(path.c_str());
      if (!module) return LastErrorAsHResult(CO_E_ERRORINDLL);
      auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
      if (!get) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
      }
      auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
      it = table.servers.emplace(path, LoadedServer{module, get, canUnload}).first;
    }
    getClassObject = it->second.getClassObject;
  }
  // Outside the lock: the module may create further objects through COM.
  return getClassObject(clsid, riid, ppv);
}

void FreeUnusedInprocServers() {
  std::vector<HMODULE> unloading;
  {
    ServerTable& table = Servers();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.servers.begin(); it != table.servers.end();) {
      if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
        unloading.push_back(it->second.module);
        it = table.servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Runs after the lock is released, so code a module executes while unloading can reach this
  // table without blocking on it.
  for (HMODULE module : unloading) FreeLibrary(module);
}

}  // namespace lmn45::com::detail
