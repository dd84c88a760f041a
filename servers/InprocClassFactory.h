// The class object of an in-process server module of an outside component: a static of the
// module that makes Object with new (a count of 1) and hands out the asked interface; and the
// module's count of LockServer calls, which its DllCanUnloadNow reads.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"

namespace lmn45::outside {

inline std::atomic<long>& ServerLocks() {
  static std::atomic<long> locks{0};
  return locks;
}

template <class Object>
class InprocClassFactory final : public lmn45::com::StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    Object* object = new (std::nothrow) Object;
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL fLock) override {
    if (fLock)
      ++ServerLocks();
    else
      --ServerLocks();
    return S_OK;
  }
};

}  // namespace lmn45::outside
