// The exports of the diagnostics-configuration server module: its class object and whether it
// may be unloaded.
#include "servers/InprocClassFactory.h"
#include "servers/diagconfig/KesDiagConfigServer.h"

namespace lmn45::outside {
namespace {

InprocClassFactory<CKesDiagConfig> g_factory;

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
  return CKesDiagConfig::LiveObjects() == 0 && ServerLocks().load() == 0 ? S_OK : S_FALSE;
}
