/*
 * Defines the driver's process-wide state, which starts with no open device, no button thread and
 * no display texts read.
 */
#include "lld/driver/DriverGlobals.h"

#include "lld/driver/ButtonThread.h"
#include "platform/sync/Sync.h"

lmn45::platform::HeldLock<std::recursive_mutex> g_csDriverState;

bool g_bOldLLDLockHeld = false;
int g_nOpenDevices = 0;

bool g_bButtonThreadRunning = false;
std::atomic<DWORD> g_dwButtonThreadError{0};
HANDLE g_hButtonThread = nullptr;
std::shared_ptr<ButtonThreadContext> g_pButtonThread;

std::mutex g_csButtons;
ButtonStates g_ButtonStates;

HANDLE ButtonsPolledEvent() {
  // A local static is initialised once even if threads race here, so all callers share one event.
  static const HANDLE hPolled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return hPolled;
}

bool g_bLcdDeviceStringsRead = false;
BYTE g_LcdInfoHeader[LCD_INFO_HEADER_SIZE] = {};
std::map<WORD, std::wstring> g_LcdDeviceStrings;
DWORD g_dwLcdLanguage = 0;
