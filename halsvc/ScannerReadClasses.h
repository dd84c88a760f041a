// The class objects of the memory manager's classes that a scanner object's reads create their
// objects from. Each read still makes and releases its own objects; the class object is looked
// up once (a look-up reads the class's registration) and kept, its server locked in memory,
// while the scanner object lives.
#pragma once

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "servers/rastermm/RasterMM.h"

namespace lmn45::halsvc {

class ReadClassObject {
 public:
  explicit ReadClassObject(const CLSID& clsid) : m_clsid(clsid) {}
  ~ReadClassObject() {
    if (!m_factory) return;
    if (m_locked) m_factory->LockServer(FALSE);
    m_factory->Release();
  }
  ReadClassObject(const ReadClassObject&) = delete;
  ReadClassObject& operator=(const ReadClassObject&) = delete;

  // A new object of the class, its interface I in object; the HRESULT of the look-up or of
  // the creation.
  template <class I>
  HRESULT Create(_com_ptr_t<I>& object) {
    object = nullptr;
    if (!m_factory) {
      IClassFactory* factory = nullptr;
      const HRESULT hr =
          CoGetClassObject(m_clsid, CLSCTX_ALL, nullptr, IClassFactory::kIid, reinterpret_cast<void**>(&factory));
      if (FAILED(hr)) return hr;
      if (!factory) return E_NOINTERFACE;
      m_locked = SUCCEEDED(factory->LockServer(TRUE));
      m_factory = factory;
    }
    I* created = nullptr;
    const HRESULT hr = m_factory->CreateInstance(nullptr, I::kIid, reinterpret_cast<void**>(&created));
    if (SUCCEEDED(hr)) object.Attach(created);
    return hr;
  }

 private:
  CLSID m_clsid;
  IClassFactory* m_factory = nullptr;
  bool m_locked = false;  // LockServer(TRUE) succeeded, so the destructor gives it back
};

struct ReadClassObjects {
  ReadClassObject buffer{CLSID_VBuffer};
  ReadClassObject blocks{CLSID_RasterBlocks};
  ReadClassObject descriptor{CLSID_RasterBlockDescriptor};
};

}  // namespace lmn45::halsvc
