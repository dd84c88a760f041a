// Resources compiled into a module: FindResourceW, LoadResource, LockResource, SizeofResource.
// Each module carries its own (CMake: lmn45_add_resources, platform/resource/Resources.cmake);
// FindResourceW(hModule, ...) finds only the resources of that module, a null module means the
// executable. Names and types are numbers (MAKEINTRESOURCEW, or "#123") or strings compared
// without regard to case.
#pragma once

#include <cstddef>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

typedef struct HRSRC__* HRSRC;
typedef void* HGLOBAL;

#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)

extern "C" {

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

}  // extern "C"

namespace lmn45::resource {

// One resource of a module; the generated registration code fills these. A number is used
// when the matching text is null.
struct ResourceEntry {
  const wchar_t* name;
  WORD nameId;
  const wchar_t* type;
  WORD typeId;
  const BYTE* data;
  DWORD size;
};

// Enters the resources of the module that holds anchor, for as long as the object lives.
class ResourceRegistration {
 public:
  ResourceRegistration(const void* anchor, const ResourceEntry* entries, size_t count);
  ~ResourceRegistration();
  ResourceRegistration(const ResourceRegistration&) = delete;
  ResourceRegistration& operator=(const ResourceRegistration&) = delete;

 private:
  HMODULE m_module;
};

}  // namespace lmn45::resource
