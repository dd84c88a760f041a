// Process-wide state of the driver shared by all device objects of the process: session counts,
// the old-driver hold, the button thread and its states, and the device's display texts.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lld/driver/ButtonStates.h"
#include "lld/driver/LcdStrings.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/HeldLocks.h"

// Serialises every change of the process-wide session values below. Its holds are counted, as a
// critical section's are: the button thread's start and stop wait while it is held, and the
// caller of such a wait must not let another thread into the driver meanwhile.
extern lmn45::platform::HeldLock<std::recursive_mutex> g_csDriverState;

extern bool g_bOldLLDLockHeld;
extern int g_nOpenDevices;

// The button thread of this process (at most one per scanner and all processes).
struct ButtonThreadContext;
extern bool g_bButtonThreadRunning;
extern std::atomic<DWORD> g_dwButtonThreadError;
extern HANDLE g_hButtonThread;
extern std::shared_ptr<ButtonThreadContext> g_pButtonThread;

// The button states, guarded by g_csButtons.
extern std::mutex g_csButtons;
extern ButtonStates g_ButtonStates;
// Set (auto-reset) each time a poll has taken presses from the button states; made at its first
// use and kept for the process's life.
HANDLE ButtonsPolledEvent();

// The device's display texts as last read (New protocol only).
extern bool g_bLcdDeviceStringsRead;
extern BYTE g_LcdInfoHeader[LCD_INFO_HEADER_SIZE];
extern std::map<WORD, std::wstring> g_LcdDeviceStrings;
extern DWORD g_dwLcdLanguage;
