// The button thread: it waits for the device's event records on a handle of its own and keeps
// the process's button states. It works only with its own context, never with the device
// object that started it, which may go away while the thread runs.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

struct ButtonThreadContext {
  ButtonThreadContext(std::wstring path, HANDLE claim);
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
};

// Pause before a new try after the device refused or lost the event request, in ms.
constexpr DWORD BUTTON_THREAD_RETRY_PAUSE = 200;

// The thread procedure: its parameter is a new std::shared_ptr<ButtonThreadContext>, which it
// deletes when it ends.
DWORD ButtonsThreadProc(LPVOID parameter);
