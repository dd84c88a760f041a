// The wait of the GUI thread for a handle: Qt's events keep running while it waits, so timers
// tick and windows repaint. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
#pragma once

#include "platform/base/WinTypes.h"

DWORD WaitPumpingGuiEvents(HANDLE handle, DWORD timeout);
