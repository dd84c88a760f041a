#include "platform/sync/ProcessLock.h"

#include "platform/base/ThreadId.h"
#include "platform/sync/FutexWait.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace lmn45::platform {
namespace {

// The mark beside the owner's thread id (ids stay below 2^22).
constexpr uint32_t kWaiters = 0x80000000u;
// How long a waiter sleeps before it looks whether the owner still lives.
constexpr long kOwnerCheckNs = 100 * 1000 * 1000;

bool OwnerEnded(uint32_t owner) {
  return owner != 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
}

}  // namespace

LockTaken TakeProcessLock(ProcessLockWord* lockWord) {
  std::atomic_ref<uint32_t> lock(lockWord->word);
  const uint32_t self = static_cast<uint32_t>(CallingThreadId());
  uint32_t expected = 0;
  if (lock.compare_exchange_strong(expected, self, std::memory_order_acquire)) return LockTaken::Free;
  // Contended: from now on this thread takes the lock with the mark set, as it cannot know
  // whether others still wait.
  for (;;) {
    expected = lock.load(std::memory_order_relaxed);
    if (expected == 0) {
      if (lock.compare_exchange_strong(expected, self | kWaiters, std::memory_order_acquire))
        return LockTaken::Free;
      continue;
    }
    if (OwnerEnded(expected & ~kWaiters)) {
      if (lock.compare_exchange_strong(expected, self | kWaiters, std::memory_order_acquire))
        return LockTaken::OwnerDied;
      continue;
    }
    if ((expected & kWaiters) == 0 &&
        !lock.compare_exchange_strong(expected, expected | kWaiters, std::memory_order_relaxed))
      continue;
    const timespec wait{0, kOwnerCheckNs};
    FutexWait(&lockWord->word, FUTEX_WAIT, expected | kWaiters, &wait);
  }
}

void ReleaseProcessLock(ProcessLockWord* lockWord) {
  if (std::atomic_ref<uint32_t>(lockWord->word).exchange(0, std::memory_order_release) & kWaiters)
    syscall(SYS_futex, &lockWord->word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

}  // namespace lmn45::platform
