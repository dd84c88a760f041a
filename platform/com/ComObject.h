// Building blocks of COM objects: the QueryInterface answer, reference counting that deletes
// the object at zero, and the fixed count of an object that lives as long as its module.
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/com/Unknown.h"

namespace lmn45::com {

// *ppv := object (AddRef'd) when riid is IUnknown or one of iids; else null and E_NOINTERFACE.
template <class I>
HRESULT AnswerInterface(I* object, REFIID riid, void** ppv, std::initializer_list<IID> iids) {
  if (!ppv) return E_POINTER;
  bool offered = IsEqualGUID(riid, IID_IUnknown);
  for (const IID& iid : iids) offered = offered || IsEqualGUID(riid, iid);
  if (!offered) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = object;
  object->AddRef();
  return S_OK;
}

// An object made with new and a count of 1, deleted by the Release that reaches 0.
template <class Base>
class RefCounted : public Base {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RefCounted() = default;
  // A reference unless the last one is already gone (for a thread of the object's own).
  bool AddRefIfAlive() {
    ULONG refs = m_refs.load();
    while (refs != 0) {
      if (m_refs.compare_exchange_weak(refs, refs + 1)) return true;
    }
    return false;
  }
  ULONG RefCount() const { return m_refs.load(); }

 private:
  std::atomic<ULONG> m_refs{1};
};

// An object that lives as long as its module (a class object, a process-wide table): its
// references count nothing.
template <class Base>
class StaticLifetime : public Base {
 public:
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

}  // namespace lmn45::com
