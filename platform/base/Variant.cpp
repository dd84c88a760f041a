/*
 * Manages the lifetime and contents of VARIANT values and of one-dimensional arrays of fixed-size
 * elements. The variant functions branch on the type tag and pass arrays to the SafeArray
 * functions, strings to the BSTR functions and interface pointers to a registered table of
 * callbacks. Arrays are created in one place, SafeArrayCreateVector, which puts a hidden header in
 * front of each; destroying an array or asking its type relies on that header. The lock count ties
 * the rest together: while it is above zero, an array cannot be destroyed or resized, and a
 * variant holding it cannot be cleared.
 */
#include "platform/base/Variant.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/base/WinError.h"

namespace lmn45::platform {

ULONG FixedTypeSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1:
    case VT_I1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

}  // namespace lmn45::platform

namespace {

// Holds the registered pointer, not a copy, so the table behind it must stay valid for as long as
// variants are cleared or copied.
std::atomic<const lmn45::platform::VariantInterfaceOps*> g_interfaceOps{nullptr};

// Every array we make carries its element type just before the SAFEARRAY (FADF_HAVEVARTYPE).
struct SafeArrayBlock {
  uint32_t vt;
  uint32_t reserved;
  SAFEARRAY array;
};

// Steps back from the public pointer to the start of the allocation. Valid only for arrays made by
// SafeArrayCreateVector; any other pointer would lead to memory that is not a header.
SafeArrayBlock* BlockOf(SAFEARRAY* psa) {
  return reinterpret_cast<SafeArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(SafeArrayBlock, array));
}

ULONG ElementSize(VARTYPE vt) { return lmn45::platform::FixedTypeSize(vt); }

bool IsInterface(VARTYPE vt) { return vt == VT_UNKNOWN || vt == VT_DISPATCH; }

// Types that can be copied bit by bit and need no release.
bool IsPlainScalar(VARTYPE vt) { return vt == VT_EMPTY || vt == VT_NULL || ElementSize(vt) != 0; }

// Index of rgIndices[0] in the data, or false outside the bounds.
bool ElementOffset(SAFEARRAY* psa, const LONG* rgIndices, size_t* offset) {
  const SAFEARRAYBOUND& b = psa->rgsabound[0];
  // Widened to 64 bits because the difference of two LONGs can overflow. With lower bound 5 and
  // 4-byte elements, index 7 is position 2 and offset 8; index 4 gives -1 and is refused.
  int64_t index = static_cast<int64_t>(rgIndices[0]) - b.lLbound;
  if (index < 0 || index >= static_cast<int64_t>(b.cElements)) {
    return false;
  }
  *offset = static_cast<size_t>(index) * psa->cbElements;
  return true;
}

}  // namespace

void lmn45::platform::SetVariantInterfaceOps(const VariantInterfaceOps* ops) { g_interfaceOps.store(ops); }

void VariantInit(VARIANT* v) {
  if (v) {
    std::memset(v, 0, sizeof(*v));
    v->vt = VT_EMPTY;
  }
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) {
    return E_INVALIDARG;
  }
  // VT_BYREF must be tested before the others: it is combined with a base type or VT_ARRAY, and
  // such a variant must not free what it points to.
  VARTYPE vt = v->vt;
  if (vt & VT_BYREF) {
    // References are never owned.
  } else if (vt & VT_ARRAY) {
    if (v->parray) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      // A locked array stops the clear here, with v still holding it, so the caller can unlock and
      // try again.
      if (FAILED(hr)) {
        return hr;
      }
    }
  } else if (vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (IsInterface(vt)) {
    const auto* ops = g_interfaceOps.load();
    // Without callbacks even a null interface pointer is refused, and v keeps its type.
    if (!ops) {
      return DISP_E_BADVARTYPE;
    }
    if (v->punkVal) {
      ops->release(v);
    }
  } else if (!IsPlainScalar(vt)) {
    return DISP_E_BADVARTYPE;
  }
  // Resetting comes last, as the releases above need the old contents. It also makes a second
  // clear harmless, since it finds VT_EMPTY.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) {
    return E_INVALIDARG;
  }
  if (dest == source) {
    return S_OK;
  }
  VARTYPE vt = source->vt;
  // The duplicate is built in a local first, so a failed allocation or an unsupported type leaves
  // dest as it was. The bitwise copy already suffices for scalars and references; owned contents
  // are replaced or given a new reference below.
  VARIANT copy = *source;
  if (vt & VT_BYREF) {
    // The reference itself is copied.
  } else if (vt & VT_ARRAY) {
    copy.parray = nullptr;
    if (source->parray) {
      HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
      if (FAILED(hr)) {
        return hr;
      }
    }
  } else if (vt == VT_BSTR) {
    copy.bstrVal = nullptr;
    if (source->bstrVal) {
      // The length is passed explicitly, so zeros inside the string survive the copy.
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (!copy.bstrVal) {
        return E_OUTOFMEMORY;
      }
    }
  } else if (IsInterface(vt)) {
    const auto* ops = g_interfaceOps.load();
    if (!ops) {
      return DISP_E_BADVARTYPE;
    }
    if (copy.punkVal) {
      ops->addRef(&copy);
    }
  } else if (!IsPlainScalar(vt)) {
    return DISP_E_BADVARTYPE;
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest could not be cleared, for example because it holds a locked array. The finished
    // duplicate has no owner then, so it is released here.
    VARIANT undo = copy;
    if (!(vt & VT_BYREF)) {
      VariantClear(&undo);
    }
    return hr;
  }
  *dest = copy;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  ULONG size = ElementSize(vt);
  if (size == 0) {
    return nullptr;
  }
  // Multiplied in 64 bits so that the product cannot wrap before the comparison. For 4-byte
  // elements 0x1FFFFFFF is the largest count accepted, as one more would make 0x80000000 bytes.
  if (static_cast<uint64_t>(cElements) * size > 0x7FFFFFFFull) {
    return nullptr;
  }
  auto* block = static_cast<SafeArrayBlock*>(std::calloc(1, sizeof(SafeArrayBlock)));
  if (!block) {
    return nullptr;
  }
  // An empty array still gets room for one element, so its data pointer is not null and a null
  // result means only lack of memory.
  void* data = std::calloc(cElements ? cElements : 1, size);
  if (!data) {
    std::free(block);
    return nullptr;
  }
  block->vt = vt;
  SAFEARRAY* psa = &block->array;
  psa->cDims = 1;
  psa->fFeatures = FADF_HAVEVARTYPE;
  psa->cbElements = size;
  psa->cLocks = 0;
  psa->pvData = data;
  psa->rgsabound[0].cElements = cElements;
  psa->rgsabound[0].lLbound = lLbound;
  return psa;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (cDims != 1 || !rgsabound) {
    return nullptr;
  }
  return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) {
    return S_OK;
  }
  if (psa->cLocks > 0) {
    return DISP_E_ARRAYISLOCKED;
  }
  // The data goes first because its pointer is stored in the block freed next. That block starts
  // before psa, so psa itself must not be given to free.
  std::free(psa->pvData);
  std::free(BlockOf(psa));
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) {
    return E_INVALIDARG;
  }
  // Refuses to wrap to zero, which would make a heavily locked array look unlocked.
  if (psa->cLocks == 0xFFFFFFFFu) {
    return E_UNEXPECTED;
  }
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) {
    return E_INVALIDARG;
  }
  if (psa->cLocks == 0) {
    return E_UNEXPECTED;
  }
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) {
    return E_INVALIDARG;
  }
  // The lock keeps the address valid, as SafeArrayRedim would otherwise replace the data block.
  // Each successful call needs its own SafeArrayUnaccessData.
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) {
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

namespace {

// The bound of dimension nDim of psa: its lower bound, or its upper bound.
HRESULT GetBound(SAFEARRAY* psa, UINT nDim, LONG* out, bool upper) {
  if (!psa || !out) {
    return E_INVALIDARG;
  }
  if (nDim < 1 || nDim > psa->cDims) {
    return DISP_E_BADINDEX;
  }
  // Arrays made here have one dimension, so the first bound is the one meant. Lower bound 1 with 3
  // elements gives upper bound 3; an empty array gives an upper bound one below the lower, so a
  // loop from lower to upper does not run.
  const SAFEARRAYBOUND& b = psa->rgsabound[0];
  *out = upper ? static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1) : b.lLbound;
  return S_OK;
}

}  // namespace

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) { return GetBound(psa, nDim, plLbound, false); }

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) { return GetBound(psa, nDim, plUbound, true); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) {
    return E_INVALIDARG;
  }
  // The header is read only when the flag says it is there.
  if (!(psa->fFeatures & FADF_HAVEVARTYPE)) {
    return E_INVALIDARG;
  }
  *pvt = static_cast<VARTYPE>(BlockOf(psa)->vt);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) {
    return E_INVALIDARG;
  }
  size_t offset = 0;
  if (!ElementOffset(psa, rgIndices, &offset)) {
    return DISP_E_BADINDEX;
  }
  // Copies raw bytes without conversion, so pv must have room for cbElements bytes. No lock is
  // taken.
  std::memcpy(pv, static_cast<BYTE*>(psa->pvData) + offset, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) {
    return E_INVALIDARG;
  }
  size_t offset = 0;
  if (!ElementOffset(psa, rgIndices, &offset)) {
    return DISP_E_BADINDEX;
  }
  std::memcpy(static_cast<BYTE*>(psa->pvData) + offset, pv, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) {
    return E_INVALIDARG;
  }
  *ppsaOut = nullptr;
  if (!psa) {
    return S_OK;
  }
  // The element size alone would not do for the copy, since VT_I4 and VT_R4 both take four bytes.
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(psa, &vt);
  if (FAILED(hr)) {
    return hr;
  }
  // The new array starts unlocked, whatever the lock count of the source.
  SAFEARRAY* copy = SafeArrayCreateVector(vt, psa->rgsabound[0].lLbound, psa->rgsabound[0].cElements);
  if (!copy) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(copy->pvData, psa->pvData, static_cast<size_t>(psa->rgsabound[0].cElements) * psa->cbElements);
  *ppsaOut = copy;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) {
    return E_INVALIDARG;
  }
  if (psa->cLocks > 0 || (psa->fFeatures & FADF_FIXEDSIZE)) {
    return DISP_E_ARRAYISLOCKED;
  }
  ULONG count = psaboundNew->cElements;
  if (static_cast<uint64_t>(count) * psa->cbElements > 0x7FFFFFFFull) {
    return E_OUTOFMEMORY;
  }
  // Allocated before the old data is freed, so a failure leaves the array whole.
  void* data = std::calloc(count ? count : 1, psa->cbElements);
  if (!data) {
    return E_OUTOFMEMORY;
  }
  // Going from 5 elements to 3 keeps the first 3; going from 3 to 5 keeps all 3 and leaves the
  // last 2 zero from calloc.
  ULONG kept = count < psa->rgsabound[0].cElements ? count : psa->rgsabound[0].cElements;
  std::memcpy(data, psa->pvData, static_cast<size_t>(kept) * psa->cbElements);
  std::free(psa->pvData);
  psa->pvData = data;
  // The lower bound changes too. Elements keep their position, not their index: the first one is
  // now reached through the new lower bound.
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}
