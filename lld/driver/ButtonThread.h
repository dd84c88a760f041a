// The button thread: it waits for the device's event records on a handle of its own and keeps
// the process's button states. It works only with its own context, never with the device
// object that started it, which may go away while the thread runs.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

struct ButtonThreadContext {
  // log: the starting object's log members, copied: the thread logs under the object's feature.
  ButtonThreadContext(std::wstring path, HANDLE claim, const CLogClient& log);
  ~ButtonThreadContext();
  ButtonThreadContext(const ButtonThreadContext&) = delete;
  ButtonThreadContext& operator=(const ButtonThreadContext&) = delete;

  // Sets the scanner's button-thread event so that another process may run the thread; the
  // first call does it, every later one does nothing.
  void ReleaseClaim();

  std::wstring strDevicePath;
  HANDLE hClaim;  // the context's own handle of the button-thread event
  HANDLE hStartEvent = nullptr;
  HANDLE hEndEvent = nullptr;
  std::atomic<bool> bClaimReleased{false};
  CLogClient log;
};

// Pause before a new try after the device refused or lost the event request, in ms.
constexpr DWORD BUTTON_THREAD_RETRY_PAUSE = 200;

// The thread procedure: its parameter is a new std::shared_ptr<ButtonThreadContext>, which it
// deletes when it ends. Test points (platform/thread/TestPoint.h) on its way:
// "ButtonsThread.Started" before its first request, "ButtonsThread.WaitEnded" when its wait for
// the device ended because it was told to end (before it cancels the request), and
// "ButtonsThread.ClaimReleased" once it has given the scanner's claim back.
DWORD ButtonsThreadProc(LPVOID parameter);
