/*
 * Loads type libraries from files and keeps the registry entries that lead from an interface to
 * its library. Register writes under Interface the library's id and version, and under TypeLib the
 * file's path; RegisteredLibraryOf follows these keys back to the file, so both must agree on the
 * layout. LoadTypeLibEx and the registry lookups all load through LoadLibraryFile, which shares
 * one parsed description per host path.
 */
#include "platform/com/TypeLib.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/base/WideFormat.h"
#include "platform/com/RegistryText.h"
#include "platform/com/TypeLibInternal.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/module/ProcessBits.h"
#include "platform/resource/Resource.h"

namespace lmn45::com {
namespace {

// Both parts are hexadecimal, so version 10.2 gives the key name "a.2". The longest result,
// "ffff.ffff", fits the buffer.
std::wstring VersionText(WORD major, WORD minor) {
  wchar_t text[16] = {};
  swprintf(text, 16, L"%x.%x", major, minor);
  return text;
}

const wchar_t* PlatformKey() { return module::IsProcess32Bit() ? L"win32" : L"win64"; }

// The folder comes without its trailing backslash: C:\libs\a.tlb gives C:\libs, and a bare file
// name gives an empty string.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The first write that fails stops the ones after it, and the caller gets TYPE_E_REGISTRYACCESS
// whatever the error was. Keys already written are not rolled back.
HRESULT Register(ITypeLib* typeLib, LPCOLESTR fullPath, LPCOLESTR helpDir, bool perUser) {
  const LibraryInfo* info = DescribeTypeLib(typeLib);
  if (!info || !fullPath) return E_INVALIDARG;
  std::wstring prefix;
  HKEY root = reg::ClassesRoot(perUser, &prefix);
  std::wstring libid = reg::GuidText(info->libid);
  std::wstring version = VersionText(info->major, info->minor);
  std::wstring libKey = prefix + L"TypeLib\\" + libid + L"\\" + version;
  const std::wstring& title = info->helpString.empty() ? info->name : info->helpString;
  LONG rc = reg::WriteString(root, libKey, nullptr, title);
  // The 0 in the key is the neutral locale. Only the running process's platform gets a path, so a
  // 32-bit and a 64-bit registration of one version can stand side by side.
  if (rc == ERROR_SUCCESS) rc = reg::WriteString(root, libKey + L"\\0\\" + PlatformKey(), nullptr, fullPath);
  if (rc == ERROR_SUCCESS) rc = reg::WriteString(root, libKey + L"\\FLAGS", nullptr, L"0");
  if (rc == ERROR_SUCCESS)
    rc = reg::WriteString(root, libKey + L"\\HELPDIR", nullptr, helpDir ? std::wstring(helpDir) : FolderOf(fullPath));
  for (const InterfaceInfo& iface : info->interfaces) {
    if (rc != ERROR_SUCCESS) break;
    std::wstring key = prefix + L"Interface\\" + reg::GuidText(iface.iid);
    // FindRegisteredInterface accepts an interface only if its ProxyStubClsid32 holds this class
    // id, so the two places must use the same one.
    std::wstring marshaler = reg::GuidText(CLSID_PSOAInterface);
    rc = reg::WriteString(root, key, nullptr, iface.name);
    if (rc == ERROR_SUCCESS) rc = reg::WriteString(root, key + L"\\ProxyStubClsid32", nullptr, marshaler);
    if (rc == ERROR_SUCCESS) rc = reg::WriteString(root, key + L"\\ProxyStubClsid", nullptr, marshaler);
    if (rc == ERROR_SUCCESS) rc = reg::WriteString(root, key + L"\\TypeLib", nullptr, libid);
    if (rc == ERROR_SUCCESS) rc = reg::WriteString(root, key + L"\\TypeLib", L"Version", version);
  }
  return rc == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Whether key has no subkey left.
bool HasNoSubkeys(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  // A key that cannot be opened or queried counts as not empty, so Unregister leaves it in place.
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD subKeys = 0;
  LONG rc = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS && subKeys == 0;
}

// The path has to be read before any key is deleted, because the interfaces to remove are known
// only from the library file. If that file no longer loads, the interface keys stay, but the
// version key is still removed and the result is S_OK.
HRESULT Unregister(REFGUID libID, WORD major, WORD minor, bool perUser) {
  std::wstring prefix;
  HKEY root = reg::ClassesRoot(perUser, &prefix);
  std::wstring libKey = prefix + L"TypeLib\\" + reg::GuidText(libID);
  std::wstring versionKey = libKey + L"\\" + VersionText(major, minor);
  std::wstring path;
  // The process's own platform comes first; the other names let a library registered only for the
  // other platform be unregistered too.
  if (!reg::ReadString(root, versionKey + L"\\0\\" + PlatformKey(), nullptr, &path) &&
      !reg::ReadString(root, versionKey + L"\\0\\win32", nullptr, &path) &&
      !reg::ReadString(root, versionKey + L"\\0\\win64", nullptr, &path))
    return TYPE_E_LIBNOTREGISTERED;
  // The interfaces of the library, as its file lists them, that name this library.
  ITypeLib* typeLib = nullptr;
  if (SUCCEEDED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib))) {
    for (const InterfaceInfo& iface : DescribeTypeLib(typeLib)->interfaces) {
      std::wstring key = prefix + L"Interface\\" + reg::GuidText(iface.iid);
      std::wstring named;
      // An interface whose TypeLib key now names a different library belongs to that one and keeps
      // its key.
      if (reg::ReadString(root, key + L"\\TypeLib", nullptr, &named) && _wcsicmp(named.c_str(), reg::GuidText(libID).c_str()) == 0)
        RegDeleteTreeW(root, key.c_str());
    }
    typeLib->Release();
  }
  RegDeleteTreeW(root, versionKey.c_str());
  // Other versions of the library are subkeys of the same key, so it goes only with the last of
  // them.
  if (HasNoSubkeys(root, libKey)) RegDeleteKeyW(root, libKey.c_str());
  return S_OK;
}

// Entries are not removed, so a file that changes on disk after its first load keeps its old
// description for the life of the process. Failed loads are not recorded and are tried again next
// time.
struct LoadedFiles {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const LibraryInfo>> byHostPath;
};

LoadedFiles& Files() {
  static LoadedFiles* files = new LoadedFiles;  // outlives static destructors of other modules
  return *files;
}

// The library that a module (a DLL) carries as its resource TYPELIB 1; empty when it has none.
std::string ModuleTypeLibrary(const std::wstring& winPath) {
  HMODULE module = LoadLibraryW(winPath.c_str());
  if (!module) return {};
  std::string bytes;
  // The bytes are copied out because the resource's memory belongs to the module, which is
  // released below.
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), L"TYPELIB")) {
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
  }
  FreeLibrary(module);
  return bytes;
}

// The library at a Windows path, a library file or a module's resource (read once per host
// path).
std::shared_ptr<const LibraryInfo> LoadLibraryFile(const std::wstring& winPath) {
  std::string host;
  if (platform::fs::WindowsToHostPath(winPath, host) != ERROR_SUCCESS) return nullptr;
  LoadedFiles& files = Files();
  {
    // Held only for the lookup, so that a slow read or parse does not block loads of other files.
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.byHostPath.find(host);
    if (it != files.byHostPath.end()) return it->second;
  }
  std::ifstream file(host, std::ios::binary);
  if (!file) return nullptr;
  // A library file is read whole; of any other file (a module, whose library is its resource)
  // only the first bytes, which tell it apart.
  std::string bytes(sizeof kTypeLibrarySignature, '\0');
  file.read(bytes.data(), sizeof kTypeLibrarySignature);
  // A file shorter than the signature leaves fewer bytes, and the padding must not take part in
  // the comparison.
  bytes.resize(static_cast<size_t>(file.gcount()));
  if (HasTypeLibrarySignature(bytes)) {
    // The stream already stands behind the signature, so the rest is appended to the bytes read so
    // far.
    std::ostringstream rest;
    rest << file.rdbuf();
    bytes += rest.str();
  }
  auto info = std::make_shared<LibraryInfo>();
  // For a module the first parse fails on its few leading bytes, and the TYPELIB resource is tried
  // next.
  if (!ParseTypeLibrary(bytes, info.get()) && !ParseTypeLibrary(ModuleTypeLibrary(winPath), info.get())) return nullptr;
  std::lock_guard<std::mutex> guard(files.lock);
  // Two threads may have parsed the same file at once. emplace keeps the entry that came first,
  // and both return that one.
  return files.byHostPath.emplace(host, info).first->second;
}

}  // namespace

// Null when a registry value is missing, the file does not load, or the loaded library does not
// describe iid. A non-null result therefore guarantees that Find(iid) succeeds, which
// FindRegisteredInterface relies on.
std::shared_ptr<const LibraryInfo> RegisteredLibraryOf(REFIID iid) {
  std::wstring key = L"Interface\\" + reg::GuidText(iid);
  std::wstring libid, version, path;
  if (!reg::ReadClassString(key + L"\\TypeLib", nullptr, &libid) ||
      !reg::ReadClassString(key + L"\\TypeLib", L"Version", &version))
    return nullptr;
  std::wstring libKey = L"TypeLib\\" + libid + L"\\" + version + L"\\0\\";
  if (!reg::ReadClassString(libKey + PlatformKey(), nullptr, &path) &&
      !reg::ReadClassString(libKey + L"win64", nullptr, &path) &&
      !reg::ReadClassString(libKey + L"win32", nullptr, &path))
    return nullptr;
  std::shared_ptr<const LibraryInfo> library = LoadLibraryFile(path);
  return library && library->Find(iid) ? library : nullptr;
}

// The pointer handed out addresses the description inside the library and shares the library's
// ownership, so holding it keeps the whole library alive. On failure *info is left as it was.
HRESULT FindRegisteredInterface(REFIID iid, std::shared_ptr<const InterfaceInfo>* info) {
  std::wstring marshaler;
  if (!reg::ReadClassString(L"Interface\\" + reg::GuidText(iid) + L"\\ProxyStubClsid32", nullptr, &marshaler) ||
      _wcsicmp(marshaler.c_str(), reg::GuidText(CLSID_PSOAInterface).c_str()) != 0)
    return E_NOINTERFACE;
  std::shared_ptr<const LibraryInfo> library = RegisteredLibraryOf(iid);
  if (!library) return E_NOINTERFACE;
  *info = std::shared_ptr<const InterfaceInfo>(library, library->Find(iid));
  return S_OK;
}

}  // namespace lmn45::com

HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib) {
  using namespace lmn45::com;
  if (!szFile || !pptlib) return E_INVALIDARG;
  *pptlib = nullptr;
  std::shared_ptr<const LibraryInfo> info = LoadLibraryFile(szFile);
  if (!info) return TYPE_E_CANTLOADLIBRARY;
  ITypeLib* library = MakeTypeLib(std::move(info));
  // REGKIND_REGISTER is the only kind that writes to the registry. If that fails, the new library
  // is released and *pptlib stays null.
  if (regkind == REGKIND_REGISTER) {
    if (HRESULT hr = RegisterTypeLib(library, szFile, nullptr); FAILED(hr)) {
      library->Release();
      return hr;
    }
  }
  *pptlib = library;
  return S_OK;
}

// REGKIND_DEFAULT loads without registering here, so callers that want the registration must ask
// for it.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) { return LoadTypeLibEx(szFile, REGKIND_DEFAULT, pptlib); }

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  return lmn45::com::Register(ptlib, szFullPath, szHelpDir, false);
}

HRESULT RegisterTypeLibForUser(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  return lmn45::com::Register(ptlib, szFullPath, szHelpDir, true);
}

// Locale and system kind are ignored: the whole version key goes, with the paths of both
// platforms.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND) {
  return lmn45::com::Unregister(libID, wVerMajor, wVerMinor, false);
}

HRESULT UnRegisterTypeLibForUser(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND) {
  return lmn45::com::Unregister(libID, wVerMajor, wVerMinor, true);
}

HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID, BSTR* lpbstrPathName) {
  using namespace lmn45::com;
  if (!lpbstrPathName) return E_INVALIDARG;
  std::wstring key = L"TypeLib\\" + reg::GuidText(guid) + L"\\" + VersionText(wMaj, wMin) + L"\\0\\";
  std::wstring path;
  // Only the process's own platform is looked up, with no fallback to the other as in
  // RegisteredLibraryOf. The caller frees the returned string with SysFreeString.
  if (!reg::ReadString(HKEY_CLASSES_ROOT, key + PlatformKey(), nullptr, &path)) return TYPE_E_LIBNOTREGISTERED;
  *lpbstrPathName = SysAllocString(path.c_str());
  return S_OK;
}
