#include "halsvc/DriverCalls.h"

#include <mutex>

#include "common/utils/WinUtils.h"
#include "lld/driver/DriverCodes.h"
#include "platform/sync/HeldLocks.h"
#include "platform/thread/PumpingWait.h"

namespace lmn45::halsvc {
namespace {

std::recursive_mutex g_driverCalls;
thread_local int t_held = 0;  // the thread's entries
lmn45::platform::PumpingWaitHook g_nextHook = nullptr;

// A pumping wait inside a driver call, with none of the driver's locks held, waits without the
// lock.
bool WaitWithoutDriverCalls(HANDLE handle, DWORD timeout, DWORD* result) {
  if (t_held == 0 || lmn45::platform::HeldLockCount() != 0)
    return g_nextHook && g_nextHook(handle, timeout, result);
  const int held = t_held;
  t_held = 0;
  for (int i = 0; i < held; ++i) g_driverCalls.unlock();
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
}

DriverEventScope::DriverEventScope() {
  InstallWaitHook();
  m_taken = g_driverCalls.try_lock();
  if (m_taken) ++t_held;
}

DriverEventScope::~DriverEventScope() {
  if (!m_taken) return;
  --t_held;
  g_driverCalls.unlock();
}

}  // namespace lmn45::halsvc
