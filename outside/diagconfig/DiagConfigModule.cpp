// The exports of the diagnostics-configuration server module: its class object and whether it
// may be unloaded.
#include <atomic>
#include <new>

#include "outside/diagconfig/KesDiagConfigServer.h"

namespace lmn45::outside {
namespace {

// Gives COM clients the class object for CLSID_KesDiagConfig, which creates CKesDiagConfig
// servers, and tells them when the module may be unloaded. This count of LockServer calls and the
// number of live servers are both needed for that answer: DllCanUnloadNow returns S_OK only when
// both are zero.
std::atomic<long> g_serverLocks{0};

// The class object is a static of the module.
class CKesDiagConfigFactory final : public lmn45::com::StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }

  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    CKesDiagConfig* server = new (std::nothrow) CKesDiagConfig;
    if (!server) return E_OUTOFMEMORY;
    HRESULT hr = server->QueryInterface(riid, ppv);
    // Gives up the reference held since creation. After a successful QueryInterface the caller's
    // reference keeps the server alive; after a failed one this release destroys it, so nothing
    // leaks.
    server->Release();
    return hr;
  }
  HRESULT LockServer(BOOL fLock) override {
    if (fLock)
      ++g_serverLocks;
    else
      --g_serverLocks;
    return S_OK;
  }
};

CKesDiagConfigFactory g_factory;

}  // namespace
}  // namespace lmn45::outside

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_KesDiagConfig)) return CLASS_E_CLASSNOTAVAILABLE;
  return lmn45::outside::g_factory.QueryInterface(riid, ppv);
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() {
  using namespace lmn45::outside;
  return CKesDiagConfig::LiveObjects() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE;
}
