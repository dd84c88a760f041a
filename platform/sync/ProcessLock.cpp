#include "platform/sync/ProcessLock.h"

#include "platform/base/ThreadId.h"
#include "platform/sync/FutexWait.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lmn45::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The mark beside the owner's thread id (ids stay below 2^22).
constexpr uint32_t kWaiters = 0x80000000u;
// How long a waiter sleeps before it looks whether the owner still lives.
constexpr auto kOwnerCheck = std::chrono::milliseconds(100);
// An owner that still holds the lock after this is asked whether it holds the lock's file (a
// real holder mostly lets go sooner, and the look is not cheap).
constexpr auto kHolderCheckAfter = std::chrono::milliseconds(1);

bool OwnerEnded(uint32_t owner) {
  return owner != 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
}

enum class Holder { Yes, No, Unknown };

// The whole text of a file in /proc; false when it cannot be read.
bool ReadProcText(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(got));
  close(fd);
  return got == 0;
}

// Whether the process of thread owner holds the file as the holders of a named object do: with
// a shared lock on it, which the system lists for every user to read.
Holder OwnerHoldsFile(uint32_t owner, dev_t device, ino_t inode) {
  std::string status;
  if (!ReadProcText("/proc/" + std::to_string(owner) + "/status", &status)) return Holder::No;
  const size_t tgid = status.find("\nTgid:");
  if (tgid == std::string::npos) return Holder::No;
  const long process = std::strtol(status.c_str() + tgid + 6, nullptr, 10);
  std::string locks;
  if (!ReadProcText("/proc/locks", &locks)) return Holder::Unknown;
  // "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"; waiters' lines carry "->" after the number.
  for (size_t start = 0; start < locks.size();) {
    size_t end = locks.find('\n', start);
    if (end == std::string::npos) end = locks.size();
    const std::string line = locks.substr(start, end - start);
    start = end + 1;
    char kind[16] = {};
    long pid = 0;
    unsigned major = 0, minor = 0;
    uintmax_t node = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%" SCNuMAX, kind, &pid, &major, &minor, &node) == 5 &&
        std::string(kind) == "FLOCK" && pid == process && node == static_cast<uintmax_t>(inode) &&
        makedev(major, minor) == device)
      return Holder::Yes;
  }
  return Holder::No;
}

// The rest of a bound that began at start (zero when over); a duration of its own for none.
Clock::duration Left(uint32_t boundMs, Clock::time_point start, Clock::time_point now) {
  if (boundMs == kLockForever) return Clock::duration::max();
  return std::max(Clock::duration::zero(), start + std::chrono::milliseconds(boundMs) - now);
}

}  // namespace

LockTaken TakeProcessLock(ProcessLockWord* lockWord, const LockBounds& bounds) {
  std::atomic_ref<uint32_t> lock(lockWord->word);
  const uint32_t self = static_cast<uint32_t>(CallingThreadId());
  uint32_t expected = 0;
  if (lock.compare_exchange_strong(expected, self, std::memory_order_acquire)) return LockTaken::Free;
  // Contended: from now on this thread takes the lock with the mark set, as it cannot know
  // whether others still wait.
  const Clock::time_point start = Clock::now();
  uint32_t seenOwner = 0;          // the owner being waited for
  Clock::time_point seenSince{};   // since when
  bool holderAsked = false;        // whether it was asked to show that it maps the file
  for (;;) {
    expected = lock.load(std::memory_order_relaxed);
    if (expected == 0) {
      if (lock.compare_exchange_strong(expected, self | kWaiters, std::memory_order_acquire))
        return LockTaken::Free;
      continue;
    }
    const uint32_t owner = expected & ~kWaiters;
    const Clock::time_point now = Clock::now();
    if (owner != seenOwner) {
      seenOwner = owner;
      seenSince = now;
      holderAsked = false;
    }
    bool believed = !OwnerEnded(owner) && Left(bounds.believeMs, seenSince, now) > Clock::duration::zero();
    if (believed && bounds.inode != 0 && !holderAsked && now - seenSince >= kHolderCheckAfter) {
      holderAsked = true;
      believed = OwnerHoldsFile(owner, bounds.device, bounds.inode) != Holder::No;
    }
    if (!believed) {
      if (lock.compare_exchange_strong(expected, self | kWaiters, std::memory_order_acquire))
        return LockTaken::OwnerDied;
      continue;
    }
    const Clock::duration waitLeft = Left(bounds.waitMs, start, now);
    if (waitLeft == Clock::duration::zero()) return LockTaken::TimedOut;
    if ((expected & kWaiters) == 0 &&
        !lock.compare_exchange_strong(expected, expected | kWaiters, std::memory_order_relaxed))
      continue;
    Clock::duration sleep = std::min<Clock::duration>({kOwnerCheck, waitLeft, Left(bounds.believeMs, seenSince, now)});
    if (bounds.inode != 0 && !holderAsked) sleep = std::min<Clock::duration>(sleep, kHolderCheckAfter);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sleep).count();
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    FutexWait(&lockWord->word, FUTEX_WAIT, expected | kWaiters, &wait);
  }
}

void ReleaseProcessLock(ProcessLockWord* lockWord) {
  if (std::atomic_ref<uint32_t>(lockWord->word).exchange(0, std::memory_order_release) & kWaiters)
    syscall(SYS_futex, &lockWord->word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

}  // namespace lmn45::platform
