// zelhaltestserver <sta|mta|silent> [grant|deny|service|unbound] [-Embedding]: a local server of the
// tests. It offers the test HAL class of its mode (registered suspended, then resumed, as the
// HAL service does) and ends when its last object is released, or when the process that
// started it has ended. "silent" never offers a class. "grant" initialises COM security with a descriptor
// that grants COM access to SYSTEM, administrators and authenticated users; "deny" with one
// that denies it to the server's own user first and grants it to everyone after. "service"
// runs as the service "zelhaltest" of the service control manager and offers the class that the
// service's start brings up; STOP ends it. "unbound" drops the process's binding of IZELHAL
// first, so that its stub works from the registered type library alone.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "interfaces/testing/HalTestObject.h"
#include "interfaces/testing/WatchParent.h"
#include "platform/com/Com.h"
#include "platform/security/Acl.h"
#include "platform/security/Token.h"
#include "platform/services/Services.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

using namespace lmn45::zel::testing;

std::atomic<DWORD> g_mainThread{0};

// The last object is gone: no new client is taken, and the main loop ends.
void QuitMainThread() {
  CoSuspendClassObjects();
  PostThreadMessageW(g_mainThread.load(), WM_QUIT, 0, 0);
}


// The descriptor of "grant" or "deny" (kept for the process's life).
PSECURITY_DESCRIPTOR TestDescriptor(bool deny) {
  using namespace lmn45::security;
  static SidBytes own = TokenUserSid(), world = WellKnownSid(WinWorldSid), system = WellKnownSid(WinLocalSystemSid),
                  admins = WellKnownSid(WinBuiltinAdministratorsSid), users = WellKnownSid(WinAuthenticatedUserSid);
  static std::vector<BYTE> acl(512);
  static SECURITY_DESCRIPTOR descriptor;
  auto* list = reinterpret_cast<PACL>(acl.data());
  InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION);
  if (deny) {
    AddAccessDeniedAce(list, ACL_REVISION, COM_RIGHTS_EXECUTE, own.data());
    AddAccessAllowedAce(list, ACL_REVISION, COM_RIGHTS_EXECUTE, world.data());
  } else {
    for (SidBytes* sid : {&system, &admins, &users}) AddAccessAllowedAce(list, ACL_REVISION, COM_RIGHTS_EXECUTE, sid->data());
  }
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&descriptor, own.data(), FALSE);
  SetSecurityDescriptorGroup(&descriptor, own.data(), FALSE);
  SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
  return &descriptor;
}


// Offers the class of the mode until the last object is released (or WM_QUIT comes).
int Serve(bool sta, const char* variant) {
  CoInitializeEx(nullptr, sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
  CLSID clsid = sta ? kStaHalClass : kMtaHalClass;
  if (std::strcmp(variant, "service") == 0) clsid = kServiceHalClass;
  if (std::strcmp(variant, "unbound") == 0) {
    clsid = kUnboundHalClass;
    lmn45::com::UnregisterInterfaceBinding(&IZELHAL::Binding());
  }
  if (std::strcmp(variant, "grant") == 0 || std::strcmp(variant, "deny") == 0) {
    bool deny = std::strcmp(variant, "deny") == 0;
    clsid = deny ? kDenyingHalClass : kGrantingHalClass;
    if (FAILED(CoInitializeSecurity(TestDescriptor(deny), -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT,
                                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr)))
      return 3;
  }
  g_mainThread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetLastObjectReleased(&QuitMainThread);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(clsid, HalTestFactory(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED,
                                   &cookie)) ||
      FAILED(CoResumeClassObjects()))
    return 1;
  for (;;) {
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    // A client that connected before the class was suspended may have made an object since.
    if (LiveHalObjects() == 0) break;
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}

// As a service of the service control manager: STOP ends the serving.
SERVICE_STATUS_HANDLE g_status = nullptr;

void Report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status, &status);
}

DWORD ServiceHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control != SERVICE_CONTROL_STOP) return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
  Report(SERVICE_STOP_PENDING);
  QuitMainThread();
  return NO_ERROR;
}

void ServiceMain(DWORD, LPWSTR*) {
  g_status = RegisterServiceCtrlHandlerExW(L"zelhaltest", &ServiceHandler, nullptr);
  if (!g_status) return;
  Report(SERVICE_RUNNING);
  Serve(true, "service");
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  WatchParent();
  if (argc < 2) return 2;
  bool sta = std::strcmp(argv[1], "sta") == 0;
  bool mta = std::strcmp(argv[1], "mta") == 0;
  if (!sta && !mta) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // never offers its class
  }
  const char* variant = argc > 2 ? argv[2] : "";
  if (std::strcmp(variant, "service") == 0) {
    wchar_t name[] = L"zelhaltest";
    SERVICE_TABLE_ENTRYW table[] = {{name, &ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 4;
  }
  return Serve(sta, variant);
}
