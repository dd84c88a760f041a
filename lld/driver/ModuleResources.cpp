/*
 * Finds the driver's own module through the address of a constant inside it, and reads that
 * module's XML and BINARY resources. XML comes back as a new BSTR, binary data as a pointer into
 * the loaded module.
 */
#include "lld/driver/ModuleResources.h"

#include <vector>

#include "platform/base/Utf.h"
#include "platform/module/Module.h"
#include "platform/resource/Resource.h"

namespace {
const int g_moduleAnchor = 0;
}

HMODULE DriverModuleHandle() { return lmn45::module::ModuleFromAddress(&g_moduleAnchor); }

bool GetXMLfromResources(HMODULE hModule, BSTR* out, UINT id) {
  if (out == nullptr) return false;
  HRSRC info = FindResourceW(hModule, MAKEINTRESOURCEW(id), L"XML");
  if (info == nullptr) return false;
  HGLOBAL loaded = LoadResource(hModule, info);
  const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = SizeofResource(hModule, info);
  // The size test runs before the two mark bytes are read.
  if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xFE) return false;
  // A zero-filled copy of the text after the mark, read up to its first zero.
  std::vector<BYTE> copy(size, 0);
  std::copy(data + 2, data + size, copy.begin());
  // Rounding down to even drops an odd last byte: a size of 9 leaves 7 bytes, of which 6 are
  // decoded.
  std::wstring text = lmn45::platform::FromUtf16LE(copy.data(), (size - 2) & ~size_t(1));
  const size_t zero = text.find(L'\0');
  if (zero != std::wstring::npos) text.resize(zero);
  *out = SysAllocString(text.c_str());
  return *out != nullptr;
}

// The data belongs to the module: use it only while the module stays loaded, and do not free it.
bool GetBinaryResource(HMODULE hModule, UINT id, const BYTE** ppData, size_t* pstSize) {
  HRSRC info = FindResourceW(hModule, MAKEINTRESOURCEW(id), L"BINARY");
  if (info == nullptr) return false;
  HGLOBAL loaded = LoadResource(hModule, info);
  const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  if (data == nullptr) return false;
  *ppData = data;
  *pstSize = SizeofResource(hModule, info);
  return true;
}
