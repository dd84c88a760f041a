// Hooks that the base layer leaves to COM, installed when this library loads: reference
// counting of interfaces held in VARIANTs, and ProgID lookup for CLSIDFromString.
#include <string>

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"
#include "platform/base/Variant.h"
#include "platform/com/Unknown.h"
#include "platform/registry/Registry.h"

namespace lmn45::com {
namespace {

void AddRefVariant(VARIANT* v) {
  if (v->punkVal) v->punkVal->AddRef();
}

void ReleaseVariant(VARIANT* v) {
  if (v->punkVal) v->punkVal->Release();
}

const lmn45::platform::VariantInterfaceOps kVariantOps{&AddRefVariant, &ReleaseVariant};

// HKCR\<ProgID>\CLSID holds the class's braced GUID.
HRESULT ResolveProgId(LPCOLESTR progId, LPCLSID pclsid) {
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  std::wstring subKey = std::wstring(progId) + L"\\CLSID";
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return CO_E_CLASSSTRING;
  return lmn45::platform::ParseGuid(text, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

[[maybe_unused]] const bool g_hooksInstalled = [] {
  lmn45::platform::SetVariantInterfaceOps(&kVariantOps);
  lmn45::platform::SetProgIdResolver(&ResolveProgId);
  return true;
}();

}  // namespace
}  // namespace lmn45::com
