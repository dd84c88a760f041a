/*
 * Builds the descriptions of the four type libraries once and registers or unregisters them with
 * COM. Registration takes just the file names from the descriptions and loads the libraries from
 * their installed files, so those must be in place first. Unregistration works from the ids and
 * versions in memory and needs no file.
 */
#include "interfaces/ZelTypeLibraries.h"

#include "platform/com/TypeLib.h"

namespace lmn45::zel {
namespace {

using lmn45::com::LibraryInfo;
namespace described = lmn45::com::interfaces;

LibraryInfo Library(const wchar_t* name, REFGUID libid, std::vector<lmn45::com::InterfaceInfo> interfaces) {
  LibraryInfo library;
  library.name = name;
  library.libid = libid;
  library.major = 1;
  library.minor = 0;
  library.helpString = std::wstring(name) + L" 1.0 Type Library";
  library.interfaces = std::move(interfaces);
  return library;
}

}  // namespace

const std::vector<TypeLibraryFile>& ZelTypeLibraries() {
  static const std::vector<TypeLibraryFile> libraries{
      {L"ZELHAL.tlb", Library(L"ZELHALLib", LIBID_ZELHALLib,
                              {described::DescribeIZELHAL(), described::DescribeIZELHALEvents()})},
      {L"ZELModule.tlb", Library(L"ZELModuleLib", LIBID_ZELModuleLib, {described::DescribeIZELModule()})},
      {L"ZELMemMgr.tlb", Library(L"ZELMemMgrLib", LIBID_ZELMemMgrLib, {described::DescribeIZELMemMgr()})},
      {L"ZELUIModule.tlb", Library(L"ZELUIModuleLib", LIBID_ZELUIModuleLib, {described::DescribeIZELUIModule()})},
  };
  return libraries;
}

std::wstring ZelTypeLibraryPath(const wchar_t* fileName) {
  return std::wstring(L"C:\\Program Files\\Common Files\\Kestrelon\\") + fileName;
}

// Stops at the first failure and leaves the libraries before it registered, so a caller that wants
// all or nothing must unregister after an error.
HRESULT RegisterZelTypeLibraries(bool perUser) {
  for (const TypeLibraryFile& file : ZelTypeLibraries()) {
    std::wstring path = ZelTypeLibraryPath(file.fileName);
    ITypeLib* typeLib = nullptr;
    // REGKIND_NONE loads without registering, which leaves the choice between user and machine to
    // the next call.
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib);
    if (FAILED(hr)) return hr;
    hr = perUser ? RegisterTypeLibForUser(typeLib, path.c_str(), nullptr) : RegisterTypeLib(typeLib, path.c_str(), nullptr);
    typeLib->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterZelTypeLibraries(bool perUser) {
  HRESULT result = S_OK;
  for (const TypeLibraryFile& file : ZelTypeLibraries()) {
    const LibraryInfo& library = file.library;
    HRESULT hr = perUser ? UnRegisterTypeLibForUser(library.libid, library.major, library.minor, 0, SYS_WIN64)
                         : UnRegisterTypeLib(library.libid, library.major, library.minor, 0, SYS_WIN64);
    // One failure does not keep the other libraries registered; the last failing code is the one
    // returned.
    if (FAILED(hr)) result = hr;
  }
  return result;
}

}  // namespace lmn45::zel
