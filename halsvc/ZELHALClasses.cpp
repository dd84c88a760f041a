#include "halsvc/ZELHALClasses.h"

#include <memory>
#include <new>
#include <utility>

#include "interfaces/IZELHAL.h"
#include "interfaces/IZELHALEvents.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/ZELHALServiceModule.h"
#include "platform/com/CallContext.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DescribedDispatch.h"
#include "platform/com/ObjectApartment.h"

namespace lmn45::halsvc {
namespace {

using namespace lmn45::com;

std::atomic<int> g_liveObjects{0};
// What keeps a plain local server running: its live objects and its clients' server locks.
std::atomic<int> g_serverReferences{0};
std::atomic<void (*)()> g_lastReleased{nullptr};

void AddServerReference() { ++g_serverReferences; }

void ReleaseServerReference() {
  if (--g_serverReferences == 0) {
    if (void (*handler)() = g_lastReleased.load()) handler();
  }
}

// A process id that a client states must be its own (the connection's peer); in-process
// calls carry no peer and are taken as they are.
bool ClaimedProcessIdAllowed(DWORD claimed) {
  CallerIdentity caller;
  if (FAILED(GetCallerIdentity(&caller))) return true;
  return caller.processId == claimed;
}

// One client object of a class (the digit only tells the classes apart), created plain or
// aggregated: its interfaces' IUnknown methods go to the controlling unknown (the outer
// object, or its own inner unknown when it stands alone), whose count decides its life.
class CZELHALObject final : public DescribedDispatch<IZELHAL>, public IConnectionPointContainer {
 public:
  CZELHALObject(CZELHALServiceModuleT* module, IUnknown* outer, std::shared_ptr<ObjectApartment> apartment)
      : m_apartment(std::move(apartment)),
        m_part(module),
        m_events(this, IID_IZELHALEvents),
        m_pOuter(outer ? outer : &m_inner) {
    m_inner.self = this;
    ++g_liveObjects;
    AddServerReference();
  }
  ~CZELHALObject() {
    m_events.UnadviseAll();
    m_part.ReleaseScanner();
    --g_liveObjects;
    ReleaseServerReference();
  }

  bool Create() {
    const InstanceIdentity& identity = m_part.Module()->Identity();
    return m_part.CreateScanner(identity.symbolicName, identity.driverFileName);
  }

  // The object's own (non-delegating) unknown, with a count of 1 after construction.
  IUnknown* InnerUnknown() { return &m_inner; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_pOuter->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_pOuter->AddRef(); }
  ULONG Release() override { return m_pOuter->Release(); }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    if (!IsEqualGUID(riid, IID_IZELHALEvents)) return CONNECT_E_NOCONNECTION;
    *ppCP = &m_events;
    m_events.AddRef();
    return S_OK;
  }

  HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override {
    if (lPID != 0 && !ClaimedProcessIdAllowed(static_cast<DWORD>(lPID))) return E_ACCESSDENIED;
    m_part.Module()->ReapDeadClients();
    CHALScannnerT::CallScope call(&m_part);
    if (!call.Scanner()) return E_FAIL;
    return call.Scanner()->raw_LockScanner(lPID, lpStatus, dwTimeout);
  }
  HRESULT raw_UnlockScanner(LONG* lpStatus) override {
    CHALScannnerT::CallScope call(&m_part);
    if (!call.Scanner()) return E_FAIL;
    return call.Scanner()->raw_UnlockScanner(lpStatus);
  }
  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
    if ((lCC & 0xFF) == ZELHAL_CC_SET_PROCESS_ID && pvBufIn &&
        (pvBufIn->vt == VT_UI4 || pvBufIn->vt == VT_I4) && !ClaimedProcessIdAllowed(pvBufIn->ulVal))
      return E_ACCESSDENIED;
    if (lCC == ZELHAL_CC_OPEN) m_part.Module()->ReapDeadClients();
    CHALScannnerT::CallScope call(&m_part);
    if (!call.Scanner()) return E_FAIL;
    return call.Scanner()->raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
  }
  HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) override {
    CHALScannnerT::CallScope call(&m_part);
    if (!call.Scanner()) return E_FAIL;
    return call.Scanner()->raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
  }

 private:
  struct Inner final : IUnknown {
    CZELHALObject* self = nullptr;
    std::atomic<ULONG> refs{1};
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (IsEqualGUID(riid, IID_IUnknown))
        *ppv = static_cast<IUnknown*>(this);
      else if (IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IID_IZELHAL))
        *ppv = static_cast<IZELHAL*>(self);
      else if (IsEqualGUID(riid, IID_IConnectionPointContainer))
        *ppv = static_cast<IConnectionPointContainer*>(self);
      else
        return E_NOINTERFACE;
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
      ULONG left = --refs;
      if (left == 0) delete self;
      return left;
    }
  };

  // The apartment the object lives on (null when made for a caller in this process); it ends
  // after everything else of the object has gone.
  std::shared_ptr<ObjectApartment> m_apartment;
  CHALScannnerT m_part;
  ConnectionPoint m_events;
  Inner m_inner;
  IUnknown* m_pOuter;
};

class CZELHALClassObject final : public StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object gets the inner unknown only.
    if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    CZELHALServiceModuleT* module = CZELHALServiceModuleT::Instance();
    if (!module) return E_UNEXPECTED;
    // A client of another process gets its object on an apartment of its own, where its calls
    // run: one client's call that waits for the device (pumping its messages) holds up neither
    // the calls of the others nor their waits, which end each by its own time-out.
    CallerIdentity caller;
    if (outer || FAILED(GetCallerIdentity(&caller))) return NewObject(module, outer, nullptr, riid, ppv);
    std::shared_ptr<ObjectApartment> apartment = ObjectApartment::Start();
    if (!apartment) return E_OUTOFMEMORY;
    HRESULT hr = apartment->Run([&] { return NewObject(module, nullptr, apartment, riid, ppv); });
    if (SUCCEEDED(hr)) PlaceCreatedObject(apartment->ThreadId());
    return hr;
  }
  // A client object (on the calling thread) and its scanner.
  static HRESULT NewObject(CZELHALServiceModuleT* module, IUnknown* outer, std::shared_ptr<ObjectApartment> apartment,
                           REFIID riid, void** ppv) {
    auto* object = new (std::nothrow) CZELHALObject(module, outer, std::move(apartment));
    if (!object) return E_OUTOFMEMORY;
    IUnknown* inner = object->InnerUnknown();
    if (!object->Create()) {
      inner->Release();
      return E_OUTOFMEMORY;
    }
    HRESULT hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
  }
  // A client's server lock keeps the server running as an object does; an unlock of a class
  // object that holds no lock is ignored.
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      AddServerReference();
      ++m_locks;
    } else if (TakeLock()) {
      ReleaseServerReference();
    }
    return S_OK;
  }

 private:
  bool TakeLock() {
    int locks = m_locks.load();
    while (locks > 0 && !m_locks.compare_exchange_weak(locks, locks - 1)) {
    }
    return locks > 0;
  }
  std::atomic<int> m_locks{0};
};

}  // namespace

CHALScannnerT::CHALScannnerT(CZELHALServiceModuleT* module) : m_pModule(module) {}

CHALScannnerT::~CHALScannnerT() { ReleaseScanner(); }

bool CHALScannnerT::CreateScanner(const std::wstring& symbolicName, const std::wstring& driverFileName) {
  m_pScanner = new (std::nothrow) CZELHALScanner(this, symbolicName, driverFileName, false);
  if (!m_pScanner) return false;
  m_pModule->AddClientScanner(m_pScanner);
  return true;
}

void CHALScannnerT::ReleaseScanner() {
  // Under the client list's lock: a release that another thread makes meanwhile (reaping, the
  // object's own end) finishes before this one looks, and the list lock comes first.
  // A part whose scanner is gone already touches the module no more (its object's end).
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (m_released || !m_pScanner) return;
  }
  CZELHALScanner* doomed = nullptr;
  m_pModule->LockClientList();
  CZELHALScanner* scanner = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (!m_released) scanner = m_pScanner;
  }
  if (scanner) {
    m_pModule->RemoveClientScanner(scanner);
    m_pModule->EnableButtonPolling(scanner);
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_released = true;
    if (m_calls == 0) doomed = std::exchange(m_pScanner, nullptr);  // else the last call's end deletes it
  }
  m_pModule->UnlockClientList();
  m_pModule->DeleteReleasedScanner(doomed);
}

CHALScannnerT::CallScope::CallScope(CHALScannnerT* part) : m_part(part) {
  std::lock_guard<std::mutex> guard(m_part->m_stateLock);
  ++m_part->m_calls;
  m_scanner = m_part->m_released ? nullptr : m_part->m_pScanner;
}

CHALScannnerT::CallScope::~CallScope() {
  CZELHALScanner* deliverTo = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_part->m_stateLock);
    if (m_part->m_calls == 1 && !m_part->m_released) deliverTo = m_part->m_pScanner;
  }
  // What waited for the call's end; the scanner stays while this call is counted.
  if (deliverTo) deliverTo->DeliverQueuedSessionEvents();
  CZELHALScanner* doomed = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_part->m_stateLock);
    if (--m_part->m_calls == 0 && m_part->m_released) doomed = std::exchange(m_part->m_pScanner, nullptr);
  }
  delete doomed;
}

void CHALScannnerT::DisableButtonPolling(CZELHALScannerBase* scanner, DWORD processId) {
  m_pModule->DisableButtonPolling(scanner, processId);
}

void CHALScannnerT::EnableButtonPolling(CZELHALScannerBase* scanner) { m_pModule->EnableButtonPolling(scanner); }

IClassFactory* ClassObjectOf(REFCLSID clsid) {
  static CZELHALClassObject classObjects[10];
  for (int digit = 0; digit < 10; ++digit) {
    CLSID candidate{};
    CLSIDFromString(kInstanceClasses[digit].clsid, &candidate);
    if (IsEqualGUID(candidate, clsid)) return &classObjects[digit];
  }
  return nullptr;
}

int LiveClientObjects() { return g_liveObjects.load(); }

void SetLastObjectOrLockReleased(void (*handler)()) { g_lastReleased.store(handler); }

}  // namespace lmn45::halsvc
