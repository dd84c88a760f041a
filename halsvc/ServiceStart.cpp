#include "halsvc/ServiceStart.h"

#include "common/diag/DiagSink.h"
#include "common/diag/DiagStarters.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/Registration.h"
#include "halsvc/Switches.h"
#include "halsvc/ZELHALClasses.h"
#include "halsvc/ZELHALServiceModule.h"
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"

namespace lmn45::halsvc {
namespace {

// The registration of a switch; its HRESULT is the exit code.
HRESULT RunSwitch(const InstanceIdentity& identity, Switch which) {
  switch (which) {
    case Switch::RegServer:
    case Switch::RegServerPerUser: {
      bool perUser = which == Switch::RegServerPerUser;
      HRESULT hr = RegisterAppId(identity, false, perUser);
      return SUCCEEDED(hr) ? RegisterServer(identity, perUser) : hr;
    }
    case Switch::UnregServer:
    case Switch::UnregServerPerUser: {
      bool perUser = which == Switch::UnregServerPerUser;
      HRESULT hr = UnregisterServer(identity, perUser);
      return SUCCEEDED(hr) ? UnregisterAppId(identity, perUser) : hr;
    }
    case Switch::Service: {
      HRESULT hr = RegisterAppId(identity, true, false);
      return SUCCEEDED(hr) ? RegisterServer(identity, false) : hr;
    }
    case Switch::None:
      break;
  }
  return S_OK;
}

void WINAPI_ServiceMain(DWORD argc, LPWSTR* argv) {
  if (CZELHALServiceModuleT* module = CZELHALServiceModuleT::Instance()) module->ServiceMain(argc, argv);
}

// The run without a registration switch: the AppID's key must exist; with a LocalService value
// the process is the service, else a plain local server.
int Run(const InstanceIdentity& identity) {
  HKEY appIds = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_READ, &appIds);
  if (rc != ERROR_SUCCESS) return rc;
  HKEY appId = nullptr;
  rc = RegOpenKeyExW(appIds, identity.appId.c_str(), 0, KEY_READ, &appId);
  RegCloseKey(appIds);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0, size = 0;
  bool service = RegQueryValueExW(appId, L"LocalService", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                 type == REG_SZ;
  RegCloseKey(appId);
  // Client objects live on apartments of their own, whose threads may still release one (a
  // client that ends) after the run: the module those releases need then stays to the end of
  // the process.
  auto* module = new CZELHALServiceModuleT(identity);
  int result = 0;
  if (!service) {
    result = module->RunLocalServer();
  } else {
    std::wstring name = identity.serviceName;
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), &WINAPI_ServiceMain}, {nullptr, nullptr}};
    result = StartServiceCtrlDispatcherW(table) ? static_cast<int>(module->Status().dwWin32ExitCode)
                                                : static_cast<int>(GetLastError());
  }
  if (LiveClientObjects() == 0) delete module;
  return result;
}

}  // namespace

int RunHalService(const std::vector<std::wstring>& arguments) {
  InstanceIdentity identity;
  if (ReadInstanceIdentity(&identity) != 0) return -1;
  StartDeliverableDiagSink(L"lmn45halsvc");
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Switch which = FindSwitch(arguments);
  int exitCode = which != Switch::None ? static_cast<int>(RunSwitch(identity, which)) : Run(identity);
  StopDiagSinkThread();
  CoUninitialize();
  return exitCode;
}

}  // namespace lmn45::halsvc
