/*
 * Keeps one overlapped event request pending on its own device handle and turns each completed
 * record into button states shared under g_csButtons. After a record it sends no new request until
 * the polls have taken the presses. The thread ends on hEndEvent or on an error it cannot retry,
 * then gives back its claim and signals hStartEvent a last time.
 */
#include "lld/driver/ButtonThread.h"

#include <mutex>

#include "lld/driver/DriverGlobals.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/io/FileApi.h"
#include "platform/sync/Sync.h"
#include "platform/thread/TestPoint.h"
#include "platform/usb/UsbScan.h"

namespace {

HANDLE OpenOwnDevice(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Waits the retry pause; true when the thread was told to end meanwhile.
bool PauseOrEnd(const ButtonThreadContext& context) {
  return WaitForSingleObject(context.hEndEvent, BUTTON_THREAD_RETRY_PAUSE) == WAIT_OBJECT_0;
}

// Waits while the button states hold presses nobody has polled: the device keeps its next
// presses until these are read, so that a burst of presses reaches the polls press by press
// instead of each event replacing the one before. True when the thread was told to end.
bool HoldUntilPolledOrEnd(const ButtonThreadContext& context) {
  for (;;) {
    {
      // The lock covers the check alone; holding it through the wait below would keep a poll from
      // taking the presses.
      std::lock_guard<std::mutex> lock(g_csButtons);
      if (!HasPresses(g_ButtonStates)) return false;
    }
    const HANDLE waits[2] = {ButtonsPolledEvent(), context.hEndEvent};
    // The loop checks the states again after each wake, so a polled event left over from earlier
    // presses does not end the hold.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return true;
  }
}

void ButtonsThread(ButtonThreadContext& context) {
  lmn45::platform::TestPoint("ButtonsThread.Started");
  g_dwButtonThreadError = 0;
  HANDLE hRequestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (hRequestEvent == nullptr) {
    LOG_ERROR_OF(context.log, L"ButtonsThread failed because CreateEvent() failed");
    g_dwButtonThreadError = LLD_ERR_OUT_OF_MEMORY;
    return;
  }
  HANDLE hDevice = OpenOwnDevice(context.strDevicePath);
  if (hDevice == INVALID_HANDLE_VALUE) {
    LOG_ERROR_OF(context.log, L"ButtonsThread failed because CreateFile() failed");
    g_dwButtonThreadError = LLD_ERR_CANNOT_CONNECT;
    CloseHandle(hRequestEvent);
    return;
  }
  for (;;) {
    BYTE record[BUTTON_EVENT_RECORD_SIZE] = {};
    OVERLAPPED overlapped{};
    overlapped.hEvent = hRequestEvent;
    DWORD bytes = 0;
    const BOOL done = DeviceIoControl(hDevice, IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, record, sizeof record, &bytes,
                                      &overlapped);
    if (!done && GetLastError() != ERROR_IO_PENDING) {
      const DWORD error = GetLastError();
      // This 1 remains when the error ends the thread. After a retry, 0 replaces it once a request
      // is pending, or LLD_ERR_CANNOT_CONNECT if reopening fails.
      g_dwButtonThreadError = 1;
      CloseHandle(hDevice);
      hDevice = INVALID_HANDLE_VALUE;
      if (error != ERROR_ACCESS_DENIED && error != ERROR_DEVICE_NOT_CONNECTED) break;
      // The device refused or went away: try again after a pause, unless told to end.
      if (PauseOrEnd(context)) break;
      hDevice = OpenOwnDevice(context.strDevicePath);
      if (hDevice == INVALID_HANDLE_VALUE) {
        g_dwButtonThreadError = LLD_ERR_CANNOT_CONNECT;
        break;
      }
      continue;
    }
    g_dwButtonThreadError = 0;
    // Signalled once the request is pending or already complete, so a waiter knows the thread is
    // listening.
    SetEvent(context.hStartEvent);
    const HANDLE waits[2] = {hRequestEvent, context.hEndEvent};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) {
      lmn45::platform::TestPoint("ButtonsThread.WaitEnded");
      CancelIo(hDevice);
      // The cancelled request may still write to record and overlapped, which live on this stack,
      // so the thread waits for it to finish before leaving the loop.
      GetOverlappedResult(hDevice, &overlapped, &bytes, TRUE);
      break;
    }
    bytes = 0;
    const BOOL completed = GetOverlappedResult(hDevice, &overlapped, &bytes, FALSE);
    if (bytes != 0) {
      std::lock_guard<std::mutex> lock(g_csButtons);
      ApplyButtonEvent(g_ButtonStates, record, bytes);
    }
    ResetEvent(hRequestEvent);
    // A request that failed without data pauses first, so that a failing device does not make the
    // loop spin. One that failed with data has already been applied above.
    if (!completed && bytes == 0 && PauseOrEnd(context)) break;
    if (bytes != 0 && HoldUntilPolledOrEnd(context)) break;
  }
  if (hDevice != INVALID_HANDLE_VALUE) CloseHandle(hDevice);
  CloseHandle(hRequestEvent);
}

}  // namespace

ButtonThreadContext::ButtonThreadContext(std::wstring path, HANDLE claim, const CLogClient& log)
    : strDevicePath(std::move(path)), hClaim(claim), log(log) {
  hStartEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Auto-reset: the wait that sees the end event also clears it, so every such wait must lead
  // straight to the thread's end.
  hEndEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

ButtonThreadContext::~ButtonThreadContext() {
  if (hStartEvent != nullptr) CloseHandle(hStartEvent);
  if (hEndEvent != nullptr) CloseHandle(hEndEvent);
  if (hClaim != nullptr) CloseHandle(hClaim);
}

void ButtonThreadContext::ReleaseClaim() {
  // The exchange lets only the first call signal the claim, even when two threads call at once.
  if (!bClaimReleased.exchange(true) && hClaim != nullptr) SetEvent(hClaim);
}

DWORD ButtonsThreadProc(LPVOID parameter) {
  // The thread owns this heap-allocated shared_ptr, which keeps the context and its handles alive
  // until the thread returns.
  std::unique_ptr<std::shared_ptr<ButtonThreadContext>> holder(static_cast<std::shared_ptr<ButtonThreadContext>*>(parameter));
  ButtonThreadContext& context = **holder;
  ButtonsThread(context);
  context.ReleaseClaim();
  lmn45::platform::TestPoint("ButtonsThread.ClaimReleased");
  // Also wakes a waiter when the thread failed before its first request; the claim is given back
  // by then.
  SetEvent(context.hStartEvent);
  return 0;
}
