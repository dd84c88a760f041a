/*
 * Checks the manual clock through the Windows-style time functions, then TimedWait under both
 * clocks. Each manual clock lives only as long as its scope, so the next test starts from the real
 * one. Tests of waits set the real grace themselves, which decides whether a wait ends through the
 * grace or through the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock/Clock.h"

namespace {

namespace clk = lmn45::platform::clock;

// 2026-03-05 13:07:09.045 UTC
constexpr int64_t kWallStart = 1772716029045LL;

TEST(ManualClock, TicksStandStillUntilSleepOrAdvanceMovesThem) {
  clk::ManualClock manual(5000, kWallStart);
  EXPECT_TRUE(clk::IsManual());
  EXPECT_EQ(GetTickCount64(), 5000u);
  EXPECT_EQ(GetTickCount64(), 5000u);
  Sleep(3600 * 1000);  // an hour, at once
  EXPECT_EQ(GetTickCount64(), 5000u + 3600 * 1000);
  manual.Advance(250);
  EXPECT_EQ(GetTickCount(), 5000u + 3600 * 1000 + 250);
  Sleep(0);
  EXPECT_EQ(clk::Now(), 5000u + 3600 * 1000 + 250);
}

TEST(ManualClock, TheThirtyTwoBitTickCountWrapsAsOnWindows) {
  // Starts at 0xFFFFFFF5. Twenty more make 0x100000009, whose lower 32 bits are 9.
  clk::ManualClock manual(0xFFFFFFFFull - 10);
  Sleep(20);
  EXPECT_EQ(GetTickCount(), 9u);
  EXPECT_EQ(GetTickCount64(), 0x100000009ull);
}

TEST(ManualClock, CalendarTimeMovesWithTheTicks) {
  clk::ManualClock manual(1000, kWallStart);
  SYSTEMTIME t{};
  GetSystemTime(&t);
  EXPECT_EQ(t.wYear, 2026);
  EXPECT_EQ(t.wMonth, 3);
  EXPECT_EQ(t.wDay, 5);
  EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.wHour, 13);
  EXPECT_EQ(t.wMinute, 7);
  EXPECT_EQ(t.wSecond, 9);
  EXPECT_EQ(t.wMilliseconds, 45);
  Sleep(61 * 1000 + 960);  // to 13:08:11.005
  GetSystemTime(&t);
  EXPECT_EQ(t.wMinute, 8);
  EXPECT_EQ(t.wSecond, 11);
  EXPECT_EQ(t.wMilliseconds, 5);
  SYSTEMTIME local{};
  GetLocalTime(&local);
  EXPECT_EQ(local.wSecond, t.wSecond) << "time zones differ by whole minutes";
  EXPECT_EQ(local.wMilliseconds, t.wMilliseconds);

  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  uint64_t value = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // The 61960 ms are the sleep above, times 10000 for intervals of 100 ns.
  EXPECT_EQ(value, 116444736000000000ull + static_cast<uint64_t>(kWallStart + 61960) * 10000u);
}

TEST(ManualClock, RemovingItRestoresTheRealClock) {
  ULONGLONG before = GetTickCount64();
  {
    clk::ManualClock manual(7);
    EXPECT_EQ(GetTickCount64(), 7u);
    {
      // The inner clock saves tick 7 of the outer one and must put it back, leaving the manual
      // clock in force.
      clk::ManualClock inner(100);
      EXPECT_EQ(GetTickCount64(), 100u);
    }
    EXPECT_TRUE(clk::IsManual());
    EXPECT_EQ(GetTickCount64(), 7u) << "the outer manual clock comes back";
  }
  EXPECT_FALSE(clk::IsManual());
  EXPECT_GE(GetTickCount64(), before);
  clk::Advance(1000000);  // no effect on the real clock
  // Had the call been applied, the count would be at least 1000000 beyond before.
  EXPECT_LT(GetTickCount64(), before + 1000000);
}

TEST(TimedWait, UnderTheManualClockAnUnsatisfiedWaitJumpsToItsTimeOut) {
  clk::ManualClock manual(1000);
  manual.SetWaitGrace(std::chrono::milliseconds(2));
  clk::TimedWait wait(30000);
  DWORD ms = wait.RealWaitMs();
  EXPECT_LE(ms, 2u);
  // Blocks for real until the 2 ms are used up; the manual clock stays at 1000 until Expire takes
  // it to 1000 + 30000.
  while ((ms = wait.RealWaitMs()) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  wait.Expire();
  EXPECT_EQ(GetTickCount64(), 31000u);

  clk::TimedWait zero(0);
  // With no time-out the end equals the present tick, so the wait is over without any grace.
  EXPECT_EQ(zero.RealWaitMs(), 0u);
  clk::TimedWait forever(INFINITE);
  EXPECT_EQ(forever.RealWaitMs(), INFINITE);
}

TEST(TimedWait, ATimeOutPassedByAnotherThreadEndsTheWaitAtOnce) {
  clk::ManualClock manual(0);
  // The time-out of 500 ms limits this long grace, which still leaves the other thread ample real
  // time. The 0 below is thus meant to come from the clock passing the end, not from the grace
  // running out.
  manual.SetWaitGrace(std::chrono::milliseconds(60000));
  clk::TimedWait wait(500);
  EXPECT_GT(wait.RealWaitMs(), 0u);
  // Moves the shared clock from 0 to 800 at once, past the wait's end at 500.
  std::thread([] { Sleep(800); }).join();
  EXPECT_EQ(wait.RealWaitMs(), 0u);
  wait.Expire();
  EXPECT_EQ(GetTickCount64(), 800u) << "expiring never moves the clock back";
}

TEST(TimedWait, UnderTheRealClockTheWaitGetsTheTimeLeft) {
  // No manual clock is installed here, so the result is the end less the present tick, at most the
  // full time-out.
  clk::TimedWait wait(60000);
  DWORD ms = wait.RealWaitMs();
  EXPECT_GT(ms, 0u);
  EXPECT_LE(ms, 60000u);
}

}  // namespace
