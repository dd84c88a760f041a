#include "halsvc/DriverCalls.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "common/utils/WinUtils.h"
#include "lld/driver/DriverCodes.h"
#include "platform/sync/HeldLocks.h"
#include "platform/thread/PumpingWait.h"

namespace lmn45::halsvc {
namespace {

std::recursive_mutex g_driverCalls;
thread_local int t_held = 0;  // the thread's entries
lmn45::platform::PumpingWaitHook g_nextHook = nullptr;
std::atomic<void (*)()> g_freedNotice{nullptr};
// Whether a session event found the lock taken. Marked and looked at under a lock of its own,
// so that a holder that lets go after an event's mark (and its last try) sees the mark.
std::mutex g_eventMarkLock;
bool g_eventWaits = false;

void MarkThatAnEventWaits() {
  std::lock_guard<std::mutex> guard(g_eventMarkLock);
  g_eventWaits = true;
}

// After the thread let go of the lock: the notice, when an event found it taken meanwhile.
void NoticeIfAnEventWaits() {
  bool waits = false;
  {
    std::lock_guard<std::mutex> guard(g_eventMarkLock);
    waits = std::exchange(g_eventWaits, false);
  }
  if (!waits) return;
  if (void (*notice)() = g_freedNotice.load()) notice();
}

// A pumping wait inside a driver call, with none of the driver's locks held, waits without the
// lock.
bool WaitWithoutDriverCalls(HANDLE handle, DWORD timeout, DWORD* result) {
  if (t_held == 0 || lmn45::platform::HeldLockCount() != 0)
    return g_nextHook && g_nextHook(handle, timeout, result);
  const int held = t_held;
  t_held = 0;
  for (int i = 0; i < held; ++i) g_driverCalls.unlock();
  NoticeIfAnEventWaits();
  // The wait comes back here with nothing held, and goes the ordinary way.
  *result = WaitWithMessagePump(handle, timeout);
  for (int i = 0; i < held; ++i) g_driverCalls.lock();
  t_held = held;
  return true;
}

void InstallWaitHook() {
  static std::once_flag once;
  std::call_once(once, [] { g_nextHook = lmn45::platform::SetPumpingWaitHook(&WaitWithoutDriverCalls); });
}

}  // namespace

DriverCallScope::DriverCallScope() : DriverCallScope(0) {}

DriverCallScope::DriverCallScope(DWORD controlCode) {
  if (controlCode == ZELLLD_CC_SESSION_STATE_CHANGED) return;
  InstallWaitHook();
  g_driverCalls.lock();
  m_taken = true;
  ++t_held;
}

DriverCallScope::~DriverCallScope() {
  if (!m_taken) return;
  --t_held;
  g_driverCalls.unlock();
  if (t_held == 0) NoticeIfAnEventWaits();
}

DriverEventScope::DriverEventScope() {
  InstallWaitHook();
  m_taken = g_driverCalls.try_lock();
  if (!m_taken) {
    // Marked before the second try: a holder that lets go after it finds the mark.
    MarkThatAnEventWaits();
    m_taken = g_driverCalls.try_lock();
  }
  if (m_taken) ++t_held;
}

DriverEventScope::~DriverEventScope() {
  if (!m_taken) return;
  --t_held;
  g_driverCalls.unlock();
  if (t_held == 0) NoticeIfAnEventWaits();
}

void SetDriverFreedNotice(void (*notice)()) { g_freedNotice.store(notice); }

}  // namespace lmn45::halsvc
