// Events, semaphores and mutexes of one process: their state rules.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync/Sync.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::HandleGuard;

// Checks what a wait takes from an object and what it leaves behind, mostly with zero time-outs,
// so that a wait doubles as a probe of the state. A row of EventCase says how an event is made,
// what happens between two waits and what each wait must answer; the EventReset test runs it
// unnamed and named. The semaphore, mutex and handle tests build their own objects, and threads
// come in where the rule depends on who waits or who owns. A probe that succeeds may itself take
// the signal, unit or ownership, so the order of the waits matters.
struct EventCase {
  const char* what;
  bool manualReset;
  bool initial;
  bool setBetween;    // SetEvent after the first wait
  bool resetBetween;  // ResetEvent after the first wait
  DWORD first, second;
};

class EventReset : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventReset, TwoZeroWaits) {
  const EventCase& c = GetParam();
  lmn45::testing::TempRoot root;
  // The cast gives both list elements one type; a bare nullptr beside a wide literal would not
  // compile here.
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"Global\\ResetTable"}) {
    HandleGuard event(CreateEventW(nullptr, c.manualReset, c.initial, name));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first) << c.what;
    // The set comes before the reset: the row with both expects the second wait to time out, and
    // the reverse order would leave the event signalled.
    if (c.setBetween) {
      ASSERT_TRUE(SetEvent(event));
    }
    if (c.resetBetween) {
      ASSERT_TRUE(ResetEvent(event));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), c.second) << c.what << (name ? " (named)" : " (unnamed)");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventReset,
    ::testing::Values(
        EventCase{"auto, signalled: one wait takes the signal", false, true, false, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
        EventCase{"auto, not signalled", false, false, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
        EventCase{"auto, set again", false, true, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
        EventCase{"manual, signalled: stays signalled", true, true, false, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
        EventCase{"manual, reset", true, true, false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
        EventCase{"manual, set after not signalled", true, false, true, false, WAIT_TIMEOUT, WAIT_OBJECT_0},
        EventCase{"auto, set then reset", false, false, true, true, WAIT_TIMEOUT, WAIT_TIMEOUT}));

// One SetEvent of an auto-reset event releases exactly one of several blocked waiters; a
// manual-reset event releases them all.
TEST(Event, SetReleasesOneWaiterOfAutoResetAndAllOfManualReset) {
  for (bool manual : {false, true}) {
    HandleGuard event(CreateEventW(nullptr, manual, FALSE, nullptr));
    // The maximum is 3 because after a manual-reset set all three waiters may post before this
    // thread takes one unit.
    HandleGuard done(CreateSemaphoreW(nullptr, 0, 3, nullptr));
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ReleaseSemaphore(done, 1, nullptr);
      });
    // Either way three waiters are released in total, 1 x 3 or 3 x 1; with fewer the joins below
    // would never return.
    int rounds = manual ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
      ASSERT_TRUE(SetEvent(event));
      // Waiting for the released thread before the next set keeps two sets from merging into one
      // signal, which would leave a waiter blocked for good.
      for (int i = 0; i < (manual ? 3 : 1); ++i) ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
      EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT) << "one set, one waiter (manual " << manual << ")";
    }
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
        << "an auto-reset signal is used up by the waiter it released";
  }
}

TEST(Semaphore, CountsAndRefusesPostsPastTheMaximum) {
  HandleGuard semaphore(CreateSemaphoreW(nullptr, 1, 3, nullptr));
  ASSERT_NE(semaphore.get(), nullptr);
  LONG previous = -1;
  // 1 + 2 = 3 just reaches the maximum; the previous count reported is the one before the release.
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 1);
  SetLastError(0);
  // 3 + 1 would pass the maximum, so the whole release is refused.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT) << "the failed post added nothing";
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  // A release of zero units is a bad argument, not a post too many, although the count stands at
  // its maximum again.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Semaphore, CreateRefusesBadCounts) {
  struct Case {
    LONG initial, maximum;
  };
  // The maximum must be at least 1, and the initial count must lie between 0 and the maximum.
  for (Case c : {Case{0, 0}, Case{-1, 1}, Case{2, 1}, Case{0, -5}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(Handles, WrongTypeAndClosedHandlesFail) {
  HandleGuard semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
  HandleGuard event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(semaphore));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Made signalled, so a wait that still reached the object would succeed instead of failing.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(closed));
}

TEST(Mutex, OwnerEntersAgainOthersWaitAndOnlyTheOwnerReleases) {
  // TRUE makes this thread the owner at once, so the wait below is its second entry and two
  // releases are due.
  HandleGuard mutex(CreateMutexW(nullptr, TRUE, nullptr));
  ASSERT_NE(mutex.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner enters again";
  DWORD otherWait = 0;
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  // Ownership belongs to a thread, hence the second one; joining it at once makes its results
  // readable here without a lock.
  std::thread([&] {
    otherWait = WaitForSingleObject(mutex, 0);
    otherRelease = ReleaseMutex(mutex);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([&] { otherWait = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT) << "still owned once: two entries, one release";
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The second release gave up the last entry, so this thread no longer owns the mutex.
  EXPECT_FALSE(ReleaseMutex(mutex));
}

TEST(Mutex, OwnerThreadThatEndsAbandonsIt) {
  HandleGuard mutex(CreateMutexW(nullptr, FALSE, nullptr));
  // The thread ends while owning the mutex, and the join makes sure of that before the next wait.
  std::thread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  // The abandoned wait already gave ownership, so this is a second entry, and both must be
  // released.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "owned normally from then on";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
}

}  // namespace
