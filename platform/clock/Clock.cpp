/*
 * Supplies ticks, calendar time and sleeping from either the system's clocks or a manual clock
 * held in process-wide atomics. Now and WallNowMs choose the source on each call, and the
 * Windows-style functions at the end are built on them. ManualClock saves the shared values,
 * replaces them and puts them back, so nested objects have to end in reverse order. TimedWait adds
 * the deadline of a single wait, moving the manual clock when the wait runs out.
 */
#include "platform/clock/Clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace lmn45::platform::clock {

// The shared values as they stood before a ManualClock was installed, including those of an outer
// one.
struct ManualClock::State {
  bool manual = false;
  ULONGLONG startTick = 0;
  int64_t wallStartMs = 0;
  ULONGLONG now = 0;
  std::chrono::milliseconds grace{10};
};

namespace {

constexpr std::chrono::milliseconds kDefaultGrace{10};

std::atomic<bool> g_manual{false};
std::atomic<ULONGLONG> g_now{0};
std::atomic<ULONGLONG> g_startTick{0};
std::atomic<int64_t> g_wallStartMs{0};
std::atomic<int64_t> g_graceMs{kDefaultGrace.count()};
// Keeps installing and removing apart from each other; readers of the atomics do not take it.
std::mutex g_installLock;

ULONGLONG RealTicks() {
  timespec ts{};
  // CLOCK_BOOTTIME also counts the time the system spent suspended, which CLOCK_MONOTONIC leaves
  // out on Linux.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

int64_t RealWallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Moves the manual clock forward to at least target.
void AdvanceTo(ULONGLONG target) {
  ULONGLONG current = g_now.load();
  // A failed exchange reloads current, so the loop ends as soon as another thread has moved the
  // clock to the target or beyond. With the clock at 800 and a target of 500 nothing changes.
  while (current < target && !g_now.compare_exchange_weak(current, target)) {
  }
}

void Fill(LPSYSTEMTIME out, int64_t wallMs, bool local) {
  if (!out) {
    return;
  }
  time_t seconds = static_cast<time_t>(wallMs / 1000);
  tm parts{};
  if (local) {
    localtime_r(&seconds, &parts);
  } else {
    gmtime_r(&seconds, &parts);
  }
  // struct tm counts years from 1900 and months from 0; its weekday, with Sunday as 0, needs no
  // shift.
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  out->wSecond = static_cast<WORD>(parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(wallMs % 1000);
}

}  // namespace

ULONGLONG Now() { return g_manual.load() ? g_now.load() : RealTicks(); }

int64_t WallNowMs() {
  if (g_manual.load()) {
    // Calendar time is the start plus the ticks passed since: from tick 1000 to 62960 adds 61960
    // ms.
    return g_wallStartMs.load() + static_cast<int64_t>(g_now.load() - g_startTick.load());
  }
  return RealWallMs();
}

bool IsManual() { return g_manual.load(); }

void Advance(ULONGLONG milliseconds) {
  if (g_manual.load()) {
    // Adds atomically, so the sleeps of several threads add up, whereas AdvanceTo only brings the
    // clock up to a target.
    g_now.fetch_add(milliseconds);
  }
}

std::chrono::milliseconds WaitGrace() { return std::chrono::milliseconds(g_graceMs.load()); }

ManualClock::ManualClock(ULONGLONG startTick, std::optional<int64_t> wallStartMs) {
  std::lock_guard<std::mutex> lock(g_installLock);
  m_previous = new State{g_manual.load(), g_startTick.load(), g_wallStartMs.load(), g_now.load(),
                         std::chrono::milliseconds(g_graceMs.load())};
  g_startTick.store(startTick);
  g_wallStartMs.store(wallStartMs ? *wallStartMs : RealWallMs());
  g_now.store(startTick);
  // The grace starts from the default and is not taken over from an outer manual clock.
  g_graceMs.store(kDefaultGrace.count());
  // Set last, so that a thread that sees the switch from the real clock also finds the new tick
  // and wall values.
  g_manual.store(true);
}

ManualClock::~ManualClock() {
  std::lock_guard<std::mutex> lock(g_installLock);
  g_startTick.store(m_previous->startTick);
  g_wallStartMs.store(m_previous->wallStartMs);
  // Ticks gained under this clock are dropped: an outer manual clock goes on from where it stood.
  g_now.store(m_previous->now);
  g_graceMs.store(m_previous->grace.count());
  g_manual.store(m_previous->manual);
  delete m_previous;
}

// Affects waits constructed afterwards, as TimedWait copies the grace when it starts.
void ManualClock::SetWaitGrace(std::chrono::milliseconds grace) { g_graceMs.store(grace.count()); }

TimedWait::TimedWait(DWORD timeoutMs)
    : m_timeout(timeoutMs),
      m_manual(IsManual()),
      m_end(Now() + timeoutMs),
      m_realStart(std::chrono::steady_clock::now()),
      m_grace(WaitGrace()) {}

DWORD TimedWait::RealWaitMs() const {
  if (m_timeout == INFINITE) {
    return INFINITE;
  }
  ULONGLONG now = Now();
  if (now >= m_end) {
    return 0;
  }
  if (!m_manual) {
    return static_cast<DWORD>(m_end - now);
  }
  // A time-out shorter than the grace limits it: 3 ms with a grace of 10 blocks for 3 at most. The
  // time spent comes from the steady clock, since the manual ticks stand still meanwhile.
  auto allowed = std::min<int64_t>(m_grace.count(), m_timeout);
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_realStart).count();
  return spent >= allowed ? 0 : static_cast<DWORD>(allowed - spent);
}

void TimedWait::Expire() {
  // Asks again whether a manual clock is installed, as it may have been removed during the wait.
  if (m_manual && m_timeout != INFINITE && IsManual()) {
    AdvanceTo(m_end);
  }
}

}  // namespace lmn45::platform::clock

using namespace lmn45::platform;

DWORD GetTickCount() { return static_cast<DWORD>(clock::Now()); }

ULONGLONG GetTickCount64() { return clock::Now(); }

void Sleep(DWORD milliseconds) {
  if (clock::IsManual() && milliseconds != INFINITE) {
    clock::Advance(milliseconds);
    // Sleeping takes no real time here, so yielding gives other threads a chance to run.
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(24));
    }
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(LPSYSTEMTIME time) { clock::Fill(time, clock::WallNowMs(), true); }

void GetSystemTime(LPSYSTEMTIME time) { clock::Fill(time, clock::WallNowMs(), false); }

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (!time) {
    return;
  }
  // 1601-01-01 to 1970-01-01 in 100 ns intervals.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  // A millisecond is 10000 intervals of 100 ns.
  uint64_t value = kEpochDelta + static_cast<uint64_t>(clock::WallNowMs()) * 10000u;
  time->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}
