// zelhaltestserver <sta|mta|silent> [-Embedding]: a local server of the tests. It offers the
// test HAL class of its mode (registered suspended, then resumed, as the HAL service does) and
// ends when its last object is released, or when the process that started it has ended.
// "silent" never offers a class.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "interfaces/tests/HalTestObject.h"
#include "platform/com/Com.h"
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
  g_mainThread = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetLastObjectReleased(&QuitMainThread);
  DWORD cookie = 0;
  if (FAILED(CoRegisterClassObject(sta ? kStaHalClass : kMtaHalClass, HalTestFactory(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie)) ||
      FAILED(CoResumeClassObjects()))
    return 1;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
