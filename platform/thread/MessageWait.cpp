#include "platform/thread/MessageQueue.h"

using namespace lmn45::platform;

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wakeMask, DWORD flags) {
  // Waiting for all objects and input together is not offered (no caller needs it).
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr) || (flags & MWMO_WAITALL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  WaitList list;
  if (!list.Lookup(count, handles, false)) return WAIT_FAILED;
  WakeSource* queue = EnsureCurrentQueue();
  // The thread's inputs arrive as posted calls: watched when posted messages end the wait.
  DescriptorInput* inputs = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) ? CurrentQueueInputs() : nullptr;
  return WaitForWaitables(list.Objects(), count, false, milliseconds,
                          [wakeMask] { return CurrentQueueHasInput(wakeMask); }, queue, inputs);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask,
                                     waitAll ? MWMO_WAITALL : MWMO_INPUTAVAILABLE);
}
