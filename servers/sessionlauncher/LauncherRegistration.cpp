// The launcher's interfaces (their proxies and stubs), its type library and its registration.
#include <fstream>

#include "platform/com/Com.h"
#include "platform/com/RegistryText.h"
#include "platform/com/TypeLib.h"
#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"

LMN45_COM_INTERFACE_BINDING(IKesSessionLauncher, LMN45_IKESSESSIONLAUNCHER_METHODS)
LMN45_COM_INTERFACE_BINDING(IKesSessionValues, LMN45_IKESSESSIONVALUES_METHODS)

namespace lmn45::outside::sessionlauncher {
namespace {

constexpr GUID kLibid = {0x6378A558, 0xD8FF, 0x4A2C, {0x95, 0x3F, 0x65, 0xEE, 0x36, 0x60, 0x08, 0x58}};

std::wstring ClassKey() { return L"Software\\Classes\\CLSID\\" + com::reg::GuidText(CLSID_KesSessionLauncher); }

}  // namespace

const com::LibraryInfo& LauncherTypeLibrary() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. Registration serializes this description and removal takes its id and version from it,
  // which keeps the two in step.
  static const com::LibraryInfo library = [] {
    com::LibraryInfo made;
    made.name = L"KesSessionLauncherLib";
    made.libid = kLibid;
    made.major = 1;
    made.minor = 0;
    made.helpString = L"KesSessionLauncher 1.0 Type Library";
    made.interfaces = {com::interfaces::DescribeIKesSessionLauncher(), com::interfaces::DescribeIKesSessionValues()};
    return made;
  }();
  return library;
}

HRESULT RegisterLauncher() {
  std::string host;
  if (platform::fs::WindowsToHostPath(kTypeLibraryPath, host) != 0) return E_FAIL;
  {
    // The block ends the stream's life, and so closes the file, before LoadTypeLibEx opens the
    // same library by its Windows path.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << com::SerializeTypeLibrary(LauncherTypeLibrary());
    if (!out) return E_FAIL;
  }
  ITypeLib* typeLib = nullptr;
  // REGKIND_NONE only loads the library; registering it is left to the explicit call below.
  HRESULT hr = LoadTypeLibEx(kTypeLibraryPath, REGKIND_NONE, &typeLib);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(typeLib, kTypeLibraryPath, nullptr);
  typeLib->Release();
  if (FAILED(hr)) return hr;
  // A null value name means the key's default value. The program path is quoted because it
  // contains spaces, as in "Program Files".
  if (com::reg::WriteString(HKEY_LOCAL_MACHINE, ClassKey(), nullptr, L"KesSessionLauncher") != ERROR_SUCCESS ||
      com::reg::WriteString(HKEY_LOCAL_MACHINE, ClassKey() + L"\\LocalServer32", nullptr,
                            std::wstring(L"\"") + kLauncherPath + L"\"") != ERROR_SUCCESS) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT UnregisterLauncher() {
  const com::LibraryInfo& library = LauncherTypeLibrary();
  HRESULT hr = UnRegisterTypeLib(library.libid, library.major, library.minor, 0, SYS_WIN64);
  // The class key is removed even when the type library could not be, and a key already missing
  // counts as removed.
  LONG removed = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey().c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return E_FAIL;
  // A library that was not registered is no failure, so removal can be repeated.
  return hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

}  // namespace lmn45::outside::sessionlauncher
