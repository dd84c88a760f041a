/*
 * Checks that a critical section is recursive for its owner and shuts out other threads, and that
 * HeldLockCount follows the entries of each thread. A short-lived second thread, joined before its
 * result is read, plays the other side in both tests.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/sync/CriticalSection.h"
#include "platform/sync/HeldLocks.h"

namespace {

TEST(CriticalSection, OwnerEntersAgainAndOthersGetInOnlyAfterTheLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "recursive for its owner";
  // Tries from a new thread, since a try on the owning thread would just nest. A successful try is
  // left at once, so the section ends as it was found.
  auto otherGetsIn = [&] {
    BOOL entered = FALSE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) LeaveCriticalSection(&section);
    }).join();
    return entered != FALSE;
  };
  EXPECT_FALSE(otherGetsIn());
  LeaveCriticalSection(&section);
  EXPECT_FALSE(otherGetsIn()) << "one entry still open";
  LeaveCriticalSection(&section);
  EXPECT_TRUE(otherGetsIn());
  DeleteCriticalSection(&section);
}

// Each entry of a critical section and each hold of a wrapped mutex counts for the holding
// thread alone, until its leave; a failed try counts nothing.
TEST(HeldLocks, CountTheCallingThreadsEntriesUntilTheirLeaves) {
  using lmn45::platform::HeldLockCount;
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  lmn45::platform::HeldLock<std::recursive_mutex> mutex;
  const int before = HeldLockCount();
  EnterCriticalSection(&section);
  ASSERT_TRUE(TryEnterCriticalSection(&section));
  {
    std::lock_guard hold(mutex);
    // Two entries of the section and one hold of the mutex make before + 3.
    EXPECT_EQ(HeldLockCount(), before + 3);
    int other = -1;
    bool otherEntered = true;
    std::thread([&] {
      other = HeldLockCount();
      otherEntered = TryEnterCriticalSection(&section) != FALSE || mutex.try_lock();
    }).join();
    EXPECT_EQ(other, 0) << "another thread's count";
    EXPECT_FALSE(otherEntered);
  }
  // The lock_guard has gone out of scope, which leaves the two entries of the section.
  EXPECT_EQ(HeldLockCount(), before + 2);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  EXPECT_EQ(HeldLockCount(), before);
  DeleteCriticalSection(&section);
}

}  // namespace
