/*
 * Gives an object a thread with a message loop and runs calls there. Start returns once the thread
 * can take messages, Run posts a call and blocks until it has finished, and the destructor posts
 * WM_QUIT, after which the thread ends by itself. The placement functions hand over a thread id in
 * a thread-local variable, so both must be called on the same thread.
 */
#include "platform/com/ObjectApartment.h"

#include <thread>
#include <utility>

#include "platform/base/WinError.h"
#include "platform/com/Apartment.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace lmn45::com {
namespace {

thread_local DWORD t_placement = 0;

// The apartment's thread: its queue exists before it is told ready; it serves until WM_QUIT.
void ServeApartment(HANDLE ready, DWORD* threadId) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  MSG msg;
  // Peeking creates the thread's message queue; messages posted to a thread without one are
  // refused.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  *threadId = GetCurrentThreadId();
  SetEvent(ready);
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  CoUninitialize();
}

}  // namespace

std::shared_ptr<ObjectApartment> ObjectApartment::Start() {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return nullptr;
  std::shared_ptr<ObjectApartment> apartment(new ObjectApartment);
  DWORD threadId = 0;
  try {
    // The thread is detached because the last reference may be released on it, and a thread cannot
    // join itself.
    std::thread(ServeApartment, ready, &threadId).detach();
  } catch (...) {
    CloseHandle(ready);
    return nullptr;
  }
  // The new thread writes to the local threadId, so Start must not return before the event is set.
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  apartment->m_threadId = threadId;
  return apartment;
}

ObjectApartment::~ObjectApartment() { PostThreadMessageW(m_threadId, WM_QUIT, 0, 0); }

HRESULT ObjectApartment::Run(const std::function<HRESULT()>& call) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!done) return E_OUTOFMEMORY;
  HRESULT hr = E_UNEXPECTED;
  // The lambda refers to locals of Run, which stay valid because Run waits for the event it sets.
  if (!platform::PostThreadCall(m_threadId, [&] {
        hr = call();
        SetEvent(done);
      })) {
    CloseHandle(done);
    return HRESULT_FROM_WIN32(GetLastError());
  }
  WaitForSingleObject(done, INFINITE);
  CloseHandle(done);
  return hr;
}

void PlaceCreatedObject(DWORD threadId) { t_placement = threadId; }

namespace detail {

DWORD TakeCreatedObjectPlacement() { return std::exchange(t_placement, 0); }

}  // namespace detail
}  // namespace lmn45::com
