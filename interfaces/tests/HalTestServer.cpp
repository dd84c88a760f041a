// zelhaltestserver <sta|mta|silent> [grant|deny|service] [-Embedding]: a local server of the tests. It
// offers the test HAL class of its mode (registered suspended, then resumed, as the HAL service
// does) and ends when its last object is released, or when the process that started it has
// ended. "silent" never offers a class. "grant" initialises COM security with a descriptor
// that grants COM access to SYSTEM, administrators and authenticated users; "deny" with one
// that denies it to the server's own user first and grants it to everyone after. "service"
// offers the class that a service start brings up.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "interfaces/tests/HalTestObject.h"
#include "platform/com/Com.h"
#include "platform/security/Acl.h"
#include "platform/security/Token.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

using namespace lmn45::zel::testing;

std::atomic<DWORD> g_mainThread{0};

void QuitMainThread() { PostThreadMessageW(g_mainThread.load(), WM_QUIT, 0, 0); }

// Ends the process once its starter has ended (a test that failed or was killed).
void WatchParent() {
  pid_t parent = getppid();
  std::thread([parent] {
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    _exit(0);
  }).detach();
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

}  // namespace

int main(int argc, char** argv) {
  WatchParent();
  if (argc < 2) return 2;
  bool sta = std::strcmp(argv[1], "sta") == 0;
  bool mta = std::strcmp(argv[1], "mta") == 0;
  if (!sta && !mta) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));  // never offers its class
  }
  CoInitializeEx(nullptr, sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
  CLSID clsid = sta ? kStaHalClass : kMtaHalClass;
  if (argc > 2 && std::strcmp(argv[2], "service") == 0) clsid = kServiceHalClass;
  if (argc > 2 && (std::strcmp(argv[2], "grant") == 0 || std::strcmp(argv[2], "deny") == 0)) {
    bool deny = std::strcmp(argv[2], "deny") == 0;
    clsid = deny ? kDenyingHalClass : kGrantingHalClass;
    if (FAILED(CoInitializeSecurity(TestDescriptor(deny), -1, nullptr, nullptr,
                                    RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr)))
      return 3;
  }
  g_mainThread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetLastObjectReleased(&QuitMainThread);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(clsid, HalTestFactory(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie)) ||
      FAILED(CoResumeClassObjects()))
    return 1;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
