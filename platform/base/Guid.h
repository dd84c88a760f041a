// GUIDs, their braced string form and the COM task allocator.
#pragma once

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) {
      return false;
    }
  }
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

extern const GUID GUID_NULL;

// The GUID of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case, nothing
// before or after). A text that does not start with "{" is taken as a ProgID and resolved
// by the COM stand-in when it has registered a resolver (lmn45::platform::SetProgIdResolver).
// CO_E_CLASSSTRING for malformed text (pclsid zeroed); E_INVALIDARG for null arguments.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID pclsid);
// The braced form only; E_INVALIDARG for anything else.
HRESULT IIDFromString(LPCOLESTR text, LPIID piid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, allocated with CoTaskMemAlloc
// (the caller frees it with CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// The same text into a caller's buffer; the characters written including the terminator
// (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID memory, SIZE_T size);
void CoTaskMemFree(LPVOID memory);

namespace lmn45::platform {

// Parse a GUID with or without its braces (the registry and the device keys hold both forms).
bool ParseGuid(LPCOLESTR text, GUID* out);

// The COM stand-in registers how ProgIDs become CLSIDs (HKCR\<ProgID>\CLSID).
typedef HRESULT (*ProgIdResolver)(LPCOLESTR progId, LPCLSID pclsid);
void SetProgIdResolver(ProgIdResolver resolver);

}  // namespace lmn45::platform
