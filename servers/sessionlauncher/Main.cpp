// KesSessionLauncher.exe -RegServer | -UnregServer | -Embedding: registers the launcher, removes
// it, or (as COM starts it) serves its class in a single-threaded apartment until the last object
// is released.
#include <atomic>
#include <cstdio>
#include <strings.h>

#include "platform/com/Com.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"

namespace {

using namespace lmn45::outside::sessionlauncher;

std::atomic<DWORD> g_mainThread{0};

void QuitMainThread() {
  CoSuspendClassObjects();
  PostThreadMessageW(g_mainThread.load(), WM_QUIT, 0, 0);
}

int Serve() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  g_mainThread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetLastLauncherObjectReleased(&QuitMainThread);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_KesSessionLauncher, LauncherClassObject(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie))) {
    return 1;
  }
  for (;;) {
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    // A client that connected before the class was suspended may have made an object since.
    if (LiveLauncherObjects() == 0) break;
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}

int Register(bool unregister) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT hr = unregister ? UnregisterLauncher() : RegisterLauncher();
  CoUninitialize();
  if (FAILED(hr)) std::fprintf(stderr, "KesSessionLauncher: registration failed (0x%08X)\n", static_cast<unsigned>(hr));
  return FAILED(hr) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (*a == '-' || *a == '/') ++a;
    if (strcasecmp(a, "RegServer") == 0) return Register(false);
    if (strcasecmp(a, "UnregServer") == 0) return Register(true);
    if (strcasecmp(a, "Embedding") == 0) return Serve();
  }
  std::fprintf(stderr, "usage: KesSessionLauncher -RegServer | -UnregServer | -Embedding\n");
  return 2;
}
