/*
 * Creates the in-process HAL object and manages its identity and lifetime, plain or aggregated.
 * The class factory builds the object, whose inner unknown holds its reference count; the
 * interface methods delegate to the controlling unknown, which is that inner one when there is no
 * outer object. Live objects and server locks share one counter, which the unload check reads.
 */
#include "halinproc/ZELHALLMN45InProc.h"

#include <new>

#include "platform/com/ComObject.h"

namespace {

// Live objects plus server locks.
std::atomic<long> g_moduleLocks{0};

class CInProcClassFactory final : public lmn45::com::StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object gets the inner unknown only.
    if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CZELHALLMN45InProc(outer);
    if (!object) return E_OUTOFMEMORY;
    IUnknown* inner = object->InnerUnknown();
    HRESULT hr = inner->QueryInterface(riid, ppv);
    // Drops the creation reference. On success the count goes 1, 2, 1 and the caller owns the
    // object; for a refused riid it goes 1, 0 and the object is deleted here.
    inner->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      ++g_moduleLocks;
    else
      --g_moduleLocks;
    return S_OK;
  }
};

}  // namespace

CZELHALLMN45InProc::CZELHALLMN45InProc(IUnknown* outer) : m_pOuter(outer ? outer : &m_inner) {
  m_inner.self = this;
  ++g_moduleLocks;
}

CZELHALLMN45InProc::~CZELHALLMN45InProc() { --g_moduleLocks; }

HRESULT CZELHALLMN45InProc::Inner::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // In this order: IDispatch (the IZELHAL part), IZELHAL, IZELModule, IZELMemMgr, IZELUIModule.
  if (IsEqualGUID(riid, IID_IUnknown))
    *ppv = static_cast<IUnknown*>(this);
  else if (IsEqualGUID(riid, IID_IDispatch))
    *ppv = static_cast<IDispatch*>(static_cast<IZELHAL*>(self));
  else if (IsEqualGUID(riid, IID_IZELHAL))
    *ppv = static_cast<IZELHAL*>(self);
  else if (IsEqualGUID(riid, IID_IZELModule))
    *ppv = static_cast<IZELModule*>(self);
  else if (IsEqualGUID(riid, IID_IZELMemMgr))
    *ppv = static_cast<IZELMemMgr*>(self);
  else if (IsEqualGUID(riid, IID_IZELUIModule))
    *ppv = static_cast<IZELUIModule*>(self);
  else
    return E_NOINTERFACE;
  // Counts through the pointer handed out: on the inner count for IUnknown, but on the controlling
  // unknown for the other interfaces, as aggregation requires.
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

ULONG CZELHALLMN45InProc::Inner::Release() {
  ULONG left = --refs;
  // This also destroys the Inner itself, a member of self, so the result has to come from the
  // local copy.
  if (left == 0) delete self;
  return left;
}

IClassFactory* InProcClassFactory() {
  static CInProcClassFactory factory;
  return &factory;
}

long InProcModuleLocks() { return g_moduleLocks.load(); }
