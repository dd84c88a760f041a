/*
 * Looks up class objects, creates instances through them, and keeps the process's own
 * registrations in a table keyed by cookie. CoCreateInstance is CoGetClassObject followed by a
 * call to the factory it returns. Registering puts the entry in the table first and then offers
 * the class to other processes; revoking withdraws that offer first and then drops the entry. The
 * table's mutex covers lookups and changes of the map, while QueryInterface, CreateInstance and
 * the final Release run outside it.
 */
#include "platform/com/Activation.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/InprocServer.h"
#include "platform/com/LocalActivation.h"
#include "platform/com/LocalServer.h"

namespace lmn45::com {
namespace {

struct RegisteredClass {
  CLSID clsid;
  // Owns one reference, taken in CoRegisterClassObject and given back in CoRevokeClassObject.
  IUnknown* object;
  // A mask of CLSCTX bits; a lookup matches when it shares at least one bit with it.
  DWORD context;
};

struct ClassTable {
  std::mutex lock;
  std::map<DWORD, RegisteredClass> classes;
  DWORD next = 1;
};

ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // outlives static destructors of other modules
  return *table;
}

// The class object of the Global Interface Table.
class GitClassFactory final : public StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The one instance is shared by the whole process, so it cannot become part of an outer
    // object.
    if (outer) return CLASS_E_NOAGGREGATION;
    return ProcessGlobalInterfaceTable()->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// A class object registered in this process for one of the contexts, AddRef'd; null if none.
IUnknown* FindRegisteredClass(REFCLSID clsid, DWORD context) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> guard(table.lock);
  // The map runs in cookie order, so of two matching registrations the one with the lower cookie
  // is found.
  for (auto& [cookie, entry] : table.classes) {
    if ((entry.context & context) != 0 && IsEqualGUID(entry.clsid, clsid)) {
      // Taken under the lock: otherwise a revocation on another thread could drop the last
      // reference before the caller uses the object.
      entry.object->AddRef();
      return entry.object;
    }
  }
  return nullptr;
}

}  // namespace

}  // namespace lmn45::com

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv) {
  using namespace lmn45::com;
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (pServerInfo) return E_INVALIDARG;
  if (HRESULT hr = CheckComInitialized(); FAILED(hr)) return hr;

  // A registered class ends the search even when its object lacks riid; that failure is the answer
  // and no later source is tried.
  if (IUnknown* registered = FindRegisteredClass(rclsid, dwClsContext)) {
    HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  if ((dwClsContext & CLSCTX_INPROC) != 0 && IsEqualGUID(rclsid, CLSID_StdGlobalInterfaceTable)) {
    static GitClassFactory gitFactory;
    return gitFactory.QueryInterface(riid, ppv);
  }
  // Stays the result when the context holds neither the in-process nor the local server bit.
  HRESULT hr = REGDB_E_CLASSNOTREG;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) != 0) {
    hr = detail::GetInprocClassObject(rclsid, riid, ppv);
    // Only "not registered" leads on to the local server. With both bits set, an E_NOINTERFACE
    // from the in-process side is returned as it is.
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  if ((dwClsContext & CLSCTX_LOCAL_SERVER) != 0) {
    return detail::GetLocalClassObject(rclsid, riid, ppv);
  }
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  // Keeps the output null on failure, whatever the factory left in it.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister) {
  using namespace lmn45::com;
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  // Serving other processes needs the apartment the calls are to run in.
  if ((dwClsContext & CLSCTX_LOCAL_SERVER) != 0) {
    if (HRESULT hr = CheckComInitialized(); FAILED(hr)) return hr;
  }
  // The table's reference, taken before a lookup on another thread can see the entry.
  pUnk->AddRef();
  DWORD cookie;
  {
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.lock);
    cookie = table.next++;
    table.classes.emplace(cookie, RegisteredClass{rclsid, pUnk, dwClsContext});
  }
  if ((dwClsContext & CLSCTX_LOCAL_SERVER) != 0) {
    if (HRESULT hr = detail::AddLocalServerClass(cookie, rclsid, pUnk, flags); FAILED(hr)) {
      // Undoes the entry and its reference; the caller's cookie is still 0 at this point.
      CoRevokeClassObject(cookie);
      return hr;
    }
  }
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoResumeClassObjects() { return lmn45::com::detail::ResumeLocalServerClasses(); }

HRESULT CoSuspendClassObjects() { return lmn45::com::detail::SuspendLocalServerClasses(); }

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  using namespace lmn45::com;
  detail::RemoveLocalServerClass(dwRegister);  // no connection is accepted for it any more
  IUnknown* object = nullptr;
  {
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.classes.find(dwRegister);
    if (it == table.classes.end()) return E_INVALIDARG;
    object = it->second.object;
    table.classes.erase(it);
  }
  // Released after the lock is dropped: a last release may run a destructor that comes back to
  // this table, and the mutex is not recursive.
  object->Release();
  return S_OK;
}

void CoFreeUnusedLibraries() { lmn45::com::detail::FreeUnusedInprocServers(); }
