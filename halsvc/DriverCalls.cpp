#include "halsvc/DriverCalls.h"

#include <mutex>

#include "common/utils/WinUtils.h"
#include "platform/thread/PumpingWait.h"

namespace lmn45::halsvc {
namespace {

std::recursive_mutex g_driverCalls;
thread_local int t_held = 0;  // the calling thread's entries
lmn45::platform::PumpingWaitHook g_nextHook = nullptr;

void Take(int times) {
  for (int i = 0; i < times; ++i) g_driverCalls.lock();
}

void Give(int times) {
  for (int i = 0; i < times; ++i) g_driverCalls.unlock();
}

// A pumping wait of a thread inside a driver call waits without the lock.
bool WaitWithoutDriverCalls(HANDLE handle, DWORD timeout, DWORD* result) {
  if (t_held == 0) return g_nextHook && g_nextHook(handle, timeout, result);
  const int held = t_held;
  t_held = 0;
  Give(held);
  // The wait itself comes back here with nothing held, and goes the ordinary way.
  *result = WaitWithMessagePump(handle, timeout);
  Take(held);
  t_held = held;
  return true;
}

void InstallWaitHook() {
  static std::once_flag once;
  std::call_once(once, [] { g_nextHook = lmn45::platform::SetPumpingWaitHook(&WaitWithoutDriverCalls); });
}

}  // namespace

DriverCallScope::DriverCallScope(bool take) : m_taken(take) {
  if (!m_taken) return;
  InstallWaitHook();
  g_driverCalls.lock();
  ++t_held;
}

DriverCallScope::~DriverCallScope() {
  if (!m_taken) return;
  --t_held;
  g_driverCalls.unlock();
}

}  // namespace lmn45::halsvc
