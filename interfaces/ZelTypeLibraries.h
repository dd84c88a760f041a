// The four type libraries of the HAL interface family, each holding its interfaces' one
// description: ZELHALLib (IZELHAL, IZELHALEvents), ZELModuleLib, ZELMemMgrLib, ZELUIModuleLib,
// version 1.0. The build writes them as files into the maker's common-files folder;
// RegisterZelTypeLibraries registers them from there, which lets COM marshal the interfaces.
#pragma once

#include <vector>

#include "interfaces/IZELHAL.h"
#include "interfaces/IZELHALEvents.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "interfaces/IZELUIModule.h"
#include "platform/com/TypeInfo.h"

inline constexpr GUID LIBID_ZELHALLib = {0x9BE72FD6, 0x6CEC, 0x4E5F, {0x8F, 0xBF, 0xDD, 0x11, 0xA9, 0x8B, 0x9A, 0x36}};
inline constexpr GUID LIBID_ZELModuleLib = {0x47282BA4, 0xC2FA, 0x45B6, {0x90, 0xFC, 0x07, 0x69, 0x5E, 0x85, 0xD4, 0x60}};
inline constexpr GUID LIBID_ZELMemMgrLib = {0xA703AD27, 0x932C, 0x4944, {0xA7, 0x49, 0xD1, 0x9A, 0xE5, 0x8D, 0x6E, 0xBA}};
inline constexpr GUID LIBID_ZELUIModuleLib = {0xC572629D, 0xCF30, 0x4457, {0xAD, 0xB2, 0x89, 0xFC, 0x82, 0x57, 0xF3, 0x9E}};

namespace lmn45::zel {

struct TypeLibraryFile {
  const wchar_t* fileName;  // e.g. "ZELHAL.tlb"
  lmn45::com::LibraryInfo library;
};

// The four libraries, built from the interface descriptions.
const std::vector<TypeLibraryFile>& ZelTypeLibraries();
// The Windows path of a library file: the maker's common-files folder and its file name.
std::wstring ZelTypeLibraryPath(const wchar_t* fileName);
// Loads each library from its file and registers it, per machine or per user.
HRESULT RegisterZelTypeLibraries(bool perUser);
HRESULT UnregisterZelTypeLibraries(bool perUser);

}  // namespace lmn45::zel
