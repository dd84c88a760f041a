// VARIANT and the one-dimensional SAFEARRAY, with the VT_ codes and FADF_ flags in use.
// A VARIANT owns what it holds: VariantClear frees a VT_BSTR string and destroys a VT_ARRAY
// array; VariantCopy makes deep copies. VT_BYREF values are never owned.
#pragma once

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

typedef unsigned short VARTYPE;
typedef float FLOAT;
typedef double DOUBLE;
typedef LONG SCODE;
typedef double DATE;
typedef void* PVOID;

struct IUnknown;
struct IDispatch;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  // Type descriptions only (type libraries), never a VARIANT's type.
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_CLSID = 72,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    BYTE bVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    DATE date;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    LONG* plVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    PVOID byref;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;

static_assert(sizeof(VARIANT) == 16, "VARIANT keeps its 64-bit Windows size");

void VariantInit(VARIANT* v);
// Free what v owns and leave it VT_EMPTY. DISP_E_BADVARTYPE (v untouched) for unknown types.
HRESULT VariantClear(VARIANT* v);
// Clear dest, then make it a deep copy of source. dest == source is a no-op.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// A one-dimensional array of cElements elements of vt (a fixed-size type: VT_UI1, VT_I1,
// VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8, VT_R4, VT_R8, VT_BOOL,
// VT_ERROR, VT_DATE), zero-filled, lower bound lLbound. Null for other types or no memory.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// The same through a bounds array; only one dimension is made.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
// S_OK for null; DISP_E_ARRAYISLOCKED while the array is locked (nothing freed).
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayLock(SAFEARRAY* psa);
// E_UNEXPECTED when the array is not locked.
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Lock the array and give the address of its data.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Bounds of dimension nDim (from 1); DISP_E_BADINDEX for another dimension.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Element access by index (rgIndices[0]); DISP_E_BADINDEX outside the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// A new array with the same type, bounds and data.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Change the element count of the only dimension (new elements zeroed); DISP_E_ARRAYISLOCKED
// while locked.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

namespace lmn45::platform {

// The bytes of a value of a fixed-size type (1, 2, 4 or 8); 0 for other types.
ULONG FixedTypeSize(VARTYPE vt);

// VARIANTs may hold interface pointers (VT_UNKNOWN, VT_DISPATCH). Their reference counting
// lives with the COM stand-in, which registers it here; until then VariantClear and VariantCopy
// answer DISP_E_BADVARTYPE for them.
struct VariantInterfaceOps {
  void (*addRef)(VARIANT* v);   // add a reference to the interface v holds
  void (*release)(VARIANT* v);  // drop the reference v holds
};
void SetVariantInterfaceOps(const VariantInterfaceOps* ops);

}  // namespace lmn45::platform
