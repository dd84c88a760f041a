// WaitForSingleObject and WaitForMultipleObjects: results, wait-any and wait-all, time-outs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/sync/Sync.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::platform::clock::ManualClock;
using lmn45::testing::HandleGuard;

// How many threads sleep in a wait on the object now.
uint32_t SleepersOf(HANDLE handle) {
  auto object = lmn45::platform::LookupHandle(handle);
  return __atomic_load_n(object->AsWaitable()->WakeWords().sleepers, __ATOMIC_SEQ_CST);
}

// Until n threads sleep on the object; false after a bound that only a broken wait reaches.
bool AwaitSleepers(HANDLE handle, uint32_t n) {
  for (int i = 0; i < 20000; ++i) {
    if (SleepersOf(handle) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// How often the thread has given up the processor to sleep (each wake-up of a sleeping wait
// adds one).
long VoluntarySwitchesOf(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// Three auto-reset events, unnamed or named (shared), in one wait.
class MultipleWait : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    const wchar_t* names[3] = {L"Global\\MultiA", L"Local\\MultiB", L"MultiC"};
    for (int i = 0; i < 3; ++i) m_events[i] = CreateEventW(nullptr, FALSE, FALSE, GetParam() ? names[i] : nullptr);
  }
  void TearDown() override {
    for (HANDLE event : m_events) CloseHandle(event);
  }
  bool Signalled(int i) { return WaitForSingleObject(m_events[i], 0) == WAIT_OBJECT_0; }

  lmn45::testing::TempRoot m_root;
  HANDLE m_events[3] = {};
};

TEST_P(MultipleWait, AnyAnswersTheLowestSignalledIndexAndTakesOnlyIt) {
  ASSERT_TRUE(SetEvent(m_events[2]));
  ASSERT_TRUE(SetEvent(m_events[1]));
  EXPECT_EQ(WaitForMultipleObjects(3, m_events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(Signalled(2)) << "the higher index keeps its signal";
  EXPECT_EQ(WaitForMultipleObjects(3, m_events, FALSE, 0), WAIT_TIMEOUT);
}

TEST_P(MultipleWait, AllTakesNothingUntilEveryObjectIsSignalled) {
  ASSERT_TRUE(SetEvent(m_events[0]));
  ASSERT_TRUE(SetEvent(m_events[2]));
  EXPECT_EQ(WaitForMultipleObjects(3, m_events, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(Signalled(0)) << "a wait for all that fails takes no signal";
  ASSERT_TRUE(SetEvent(m_events[0]));
  ASSERT_TRUE(SetEvent(m_events[1]));
  EXPECT_EQ(WaitForMultipleObjects(3, m_events, TRUE, 0), WAIT_OBJECT_0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Signalled(i)) << i << " taken by the wait for all";
}

TEST_P(MultipleWait, BlockedWaitForAllEndsWhenTheLastArrives) {
  ASSERT_TRUE(SetEvent(m_events[0]));
  ASSERT_TRUE(SetEvent(m_events[1]));
  std::thread setter([&] { SetEvent(m_events[2]); });
  EXPECT_EQ(WaitForMultipleObjects(3, m_events, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

// Threads that wait on one object sleep through the signals of others: a set wakes the waits
// on its object (alone or in a set) and no other thread.
TEST_P(MultipleWait, SignalsWakeOnlyTheWaitersOfTheirObject) {
  constexpr int kIdle = 4, kRounds = 50;
  HandleGuard idle(CreateEventW(nullptr, TRUE, FALSE, GetParam() ? L"Global\\Idle" : nullptr));
  std::atomic<pid_t> tids[kIdle] = {};
  std::vector<std::thread> idlers;
  for (int i = 0; i < kIdle; ++i)
    idlers.emplace_back([&, i] {
      tids[i] = gettid();
      WaitForSingleObject(idle, INFINITE);
    });
  // A wait for any of two objects is a waiter of each.
  HandleGuard taken(CreateSemaphoreW(nullptr, 0, kRounds, nullptr));
  std::thread consumer([&] {
    HANDLE set[2] = {m_events[2], m_events[1]};
    for (int round = 0; round < kRounds; ++round)
      if (WaitForMultipleObjects(2, set, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) ReleaseSemaphore(taken, 1, nullptr);
  });
  ASSERT_TRUE(AwaitSleepers(idle, kIdle)) << "the idle waiters never slept";
  long before[kIdle];
  for (int i = 0; i < kIdle; ++i) before[i] = VoluntarySwitchesOf(tids[i]);
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(AwaitSleepers(m_events[1], 1)) << "round " << round;
    ASSERT_TRUE(SetEvent(m_events[1]));
    ASSERT_EQ(WaitForSingleObject(taken, INFINITE), WAIT_OBJECT_0) << "round " << round;
  }
  consumer.join();
  for (int i = 0; i < kIdle; ++i)
    EXPECT_LE(VoluntarySwitchesOf(tids[i]) - before[i], 2) << "idle waiter " << i << " was woken by others' signals";
  SetEvent(idle);
  for (auto& idler : idlers) idler.join();
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, MultipleWait, ::testing::Bool());

// A mutex whose owner thread ends while another thread waits for it comes to that waiter abandoned.
TEST(Wait, BlockedWaitGetsAMutexWhoseOwnerEndsMeanwhile) {
  HandleGuard mutex(CreateMutexW(nullptr, FALSE, nullptr));
  HandleGuard owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread owner([&] {
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    SetEvent(owned);
    ASSERT_TRUE(AwaitSleepers(mutex, 1));
  });
  ASSERT_EQ(WaitForSingleObject(owned, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED_0);
  owner.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST(Wait, RefusesBadArguments) {
  HandleGuard event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE twice[2] = {event, event};
  HANDLE withBad[2] = {event, reinterpret_cast<HANDLE>(0x7777770)};
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  };
  for (Case c : {Case{"no objects", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
                 Case{"too many", MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, ERROR_INVALID_PARAMETER},
                 Case{"one object twice, wait for all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
                 Case{"an unknown handle", 2, withBad, FALSE, ERROR_INVALID_HANDLE}}) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "twice is fine for wait-any";
}

TEST(Wait, OpenedWithoutSynchronizeCannotWaitAndWithoutModifyCannotSet) {
  lmn45::testing::TempRoot root;
  HandleGuard created(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Rights"));
  HandleGuard waitOnly(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Rights"));
  HandleGuard setOnly(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\Rights"));
  ASSERT_NE(waitOnly.get(), nullptr);
  ASSERT_NE(setOnly.get(), nullptr);
  SetLastError(0);
  EXPECT_FALSE(SetEvent(waitOnly));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForSingleObject(setOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(SetEvent(setOnly));
  EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
}

// Under the test clock a timed wait that nobody satisfies moves the clock on by its time-out.
TEST(Wait, UnsatisfiedTimedWaitAdvancesTheTestClock) {
  lmn45::testing::TempRoot root;
  ManualClock clock;
  HandleGuard local(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HandleGuard shared(CreateSemaphoreW(nullptr, 0, 1, L"Global\\Clocked"));
  struct Case {
    HANDLE handle;
    DWORD timeout;
  };
  for (Case c : {Case{local, 5000}, Case{shared, 60000}, Case{local, 0}}) {
    ULONGLONG before = clock.Now();
    EXPECT_EQ(WaitForSingleObject(c.handle, c.timeout), WAIT_TIMEOUT);
    EXPECT_EQ(clock.Now() - before, c.timeout);
  }
}

TEST(Wait, WaitSatisfiedWithinTheGraceLeavesTheTestClock) {
  ManualClock clock;
  clock.SetWaitGrace(std::chrono::minutes(5));  // the setter below is never that late
  HandleGuard event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ULONGLONG before = clock.Now();
  std::thread setter([&] { SetEvent(event); });
  EXPECT_EQ(WaitForSingleObject(event, 3000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(clock.Now(), before);
}

}  // namespace
