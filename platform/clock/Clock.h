// Time: tick counts, Sleep, the calendar time, and the one clock behind them, which tests
// replace with a manual clock so that time-outs and retries of seconds cost no real time.
//
// The manual clock (ManualClock, installed for the life of the object, per process):
//  - GetTickCount/GetTickCount64 and Now() stand still until something advances them;
//  - Sleep(n) advances the clock by n at once and returns (Sleep(INFINITE) still blocks);
//  - the calendar time (GetLocalTime, GetSystemTime) moves with the ticks from the wall
//    time at installation (or the one the test chose);
//  - a timed wait that is not satisfied within a short real grace (WaitGrace(), a few ms)
//    advances the clock by its full time-out and times out. The wait functions implement
//    this with TimedWait below; INFINITE waits are unaffected.
// Other processes (children of a test) keep their own, real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/base/WinTypes.h"

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// 100-nanosecond intervals since 1601-01-01 UTC.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// Milliseconds since the system started (GetTickCount wraps after 49.7 days).
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);

namespace lmn45::platform::clock {

// The tick count of the platform clock in ms (what GetTickCount64 answers).
ULONGLONG Now();
// The calendar time: ms since 1970-01-01 UTC.
int64_t WallNowMs();
// True while a manual clock is installed.
bool IsManual();
// Advance the manual clock by ms; nothing under the real clock.
void Advance(ULONGLONG milliseconds);
// The real time a timed wait gives its object under the manual clock before it times out.
std::chrono::milliseconds WaitGrace();

// Installs the manual clock for its life; the previous clock returns on destruction.
class ManualClock {
 public:
  // startTick: the first tick count; wallStartMs: the calendar time (ms since 1970 UTC) at
  // that tick, by default the real time now.
  explicit ManualClock(ULONGLONG startTick = 1000000, std::optional<int64_t> wallStartMs = std::nullopt);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void Advance(ULONGLONG milliseconds) { clock::Advance(milliseconds); }
  ULONGLONG Now() const { return clock::Now(); }
  void SetWaitGrace(std::chrono::milliseconds grace);

 private:
  struct State;
  State* m_previous;
};

// The clock side of one timed wait. A wait function loops:
//   TimedWait t(timeout);
//   while (!signalled) {
//     DWORD ms = t.RealWaitMs();           // INFINITE, or how long to block for real
//     if (ms == 0) { t.Expire(); return WAIT_TIMEOUT; }
//     block on the object for at most ms real milliseconds;
//   }
// Under the real clock RealWaitMs is the time left of the time-out. Under the manual clock it
// is what is left of the real grace (0 at once when the clock has already passed the end of
// the time-out), and Expire advances the clock to the end of the time-out.
class TimedWait {
 public:
  explicit TimedWait(DWORD timeoutMs);
  DWORD RealWaitMs() const;
  void Expire();

 private:
  DWORD m_timeout;
  bool m_manual;
  ULONGLONG m_end;  // platform ticks at which the time-out ends
  std::chrono::steady_clock::time_point m_realStart;
  std::chrono::milliseconds m_grace;
};

}  // namespace lmn45::platform::clock
