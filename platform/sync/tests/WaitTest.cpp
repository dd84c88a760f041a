// WaitForSingleObject and WaitForMultipleObjects: results, wait-any and wait-all, time-outs.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock/Clock.h"
#include "platform/sync/Sync.h"
#include "platform/sync/tests/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::platform::clock::ManualClock;
using lmn45::testing::HandleGuard;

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

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, MultipleWait, ::testing::Bool());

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
