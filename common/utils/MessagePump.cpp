// The wait that keeps the calling thread's messages flowing.
#include "platform/clock/Clock.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"

#include "common/utils/WinUtils.h"

namespace {

// Takes and dispatches every message queued for the calling thread.
void DispatchQueuedMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

DWORD WaitWithMessagePump(HANDLE handle, DWORD timeout) {
  const bool finite = timeout != INFINITE;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    // The time left of the whole wait: messages that keep arriving never extend it.
    DWORD remaining = INFINITE;
    if (finite) {
      ULONGLONG elapsed = GetTickCount64() - start;
      remaining = elapsed >= timeout ? 0 : static_cast<DWORD>(timeout - elapsed);
    }
    DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, remaining, QS_ALLINPUT);
    if (result != WAIT_OBJECT_0 + 1) return result;
    DispatchQueuedMessages();
    // The time is up: the handle's state decides, whatever is queued by now.
    if (finite && remaining == 0) return WaitForSingleObject(handle, 0);
  }
}
