// Console control handlers. SIGINT and SIGTERM of a process that registered a handler become
// CTRL_C_EVENT and CTRL_CLOSE_EVENT: the handlers run, the last registered first, on a thread
// of the stand-in, until one answers TRUE. When none does, the process ends as the signal
// ends it. From the first registration on, the registering thread and the threads it starts
// have SIGINT and SIGTERM blocked (the stand-in's thread waits for them). CTRL_C_EVENT is
// ignored after SetConsoleCtrlHandler(null, TRUE). The other events (CTRL_LOGOFF_EVENT,
// CTRL_SHUTDOWN_EVENT, ...) have no signal: they are raised with RaiseConsoleControl.
#pragma once

#include "platform/base/WinError.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL (*PHANDLER_ROUTINE)(DWORD ctrlType);

// Adds (add TRUE) or removes a handler; a null handler switches the ignoring of CTRL_C_EVENT.
// Removing a handler that is not registered fails with ERROR_INVALID_PARAMETER.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

namespace lmn45::system {

// Runs the handlers for the event on the calling thread as a signal would; true when one
// answered TRUE (or the event is CTRL_C_EVENT and ignored).
bool RaiseConsoleControl(DWORD ctrlType);

}  // namespace lmn45::system
