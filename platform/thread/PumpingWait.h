// The hook through which a GUI toolkit's event loop takes over the message-pumping wait
// (common/utils WaitWithMessagePump) on its own threads, as window messages flow through the
// pumping wait on Windows. One hook per process.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::platform {

// Waits for handle up to timeout ms while the toolkit's events run, and sets *result to
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED; false (nothing done) when the calling thread is
// not one the toolkit runs events on.
using PumpingWaitHook = bool (*)(HANDLE handle, DWORD timeout, DWORD* result);

// Installs hook (null: none) and answers the one it replaced.
PumpingWaitHook SetPumpingWaitHook(PumpingWaitHook hook);
PumpingWaitHook GetPumpingWaitHook();

}  // namespace lmn45::platform
