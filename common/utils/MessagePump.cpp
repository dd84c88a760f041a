// The wait that keeps the calling thread's messages flowing.
#include "platform/clock/Clock.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/PumpingWait.h"

#include "common/utils/WinUtils.h"

namespace {

// Messages dispatched per turn of the wait. A turn ends when the queue is empty or after this
// many, so that a queue that never empties (another thread posting faster than this one
// dispatches) cannot keep the wait from its handle and its time-out.
constexpr int kMessagesPerTurn = 256;

// Takes and dispatches the messages queued for the calling thread, at most one turn's worth.
void DispatchQueuedMessages() {
  MSG msg;
  for (int n = 0; n < kMessagesPerTurn && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

DWORD WaitWithMessagePump(HANDLE handle, DWORD timeout) {
  // A GUI toolkit that runs its events on this thread waits in its own event loop.
  if (lmn45::platform::PumpingWaitHook hook = lmn45::platform::GetPumpingWaitHook()) {
    DWORD result = WAIT_FAILED;
    if (hook(handle, timeout, &result)) return result;
  }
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
