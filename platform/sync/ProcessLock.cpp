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
#include <vector>

namespace lmn45::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The mark beside the owner's thread id (ids stay below 2^22).
constexpr uint32_t kWaiters = 0x80000000u;
// How long a waiter sleeps before it looks whether the owner still lives.
constexpr auto kOwnerCheck = std::chrono::milliseconds(100);
// An owner that still holds the lock after this is asked whether it holds the lock's file (a
// real holder mostly lets go sooner, and the look is not cheap); a take asks at most this often,
// however often the owner in the word changes.
constexpr auto kHolderCheckAfter = std::chrono::milliseconds(1);
constexpr auto kHolderCheckEvery = std::chrono::milliseconds(100);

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

// The devices that the system's list of locks gives the file as, from this process's own shared
// lock on it (its holders all keep one): on some file systems (btrfs subvolumes) the list names
// the file system's device where the file's status names the subvolume's.
struct LockLine {
  long pid;
  unsigned major, minor;
  uintmax_t node;
};

bool ParseLockLine(const std::string& line, LockLine* parsed) {
  char kind[16] = {};
  return std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%" SCNuMAX, kind, &parsed->pid, &parsed->major,
                     &parsed->minor, &parsed->node) == 5 &&
         std::string(kind) == "FLOCK";
}

// Whether the process of thread owner holds the file as the holders of a named object do: with
// a shared lock on it, which the system lists for every user to read. Unknown where the list or
// the owner's status cannot be read (a /proc hidden from this user, no descriptor free).
Holder OwnerHoldsFile(uint32_t owner, dev_t device, ino_t inode) {
  std::string status;
  if (!ReadProcText("/proc/" + std::to_string(owner) + "/status", &status)) return Holder::Unknown;
  const size_t tgid = status.find("\nTgid:");
  if (tgid == std::string::npos) return Holder::Unknown;
  const long process = std::strtol(status.c_str() + tgid + 6, nullptr, 10);
  std::string locks;
  if (!ReadProcText("/proc/locks", &locks)) return Holder::Unknown;
  // "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"; waiters' lines carry "->" after the number.
  const long self = static_cast<long>(getpid());
  bool selfSeen = false;
  dev_t listed = device;  // the device the list gives the file as
  std::vector<LockLine> ownerLines;
  for (size_t start = 0; start < locks.size();) {
    size_t end = locks.find('\n', start);
    if (end == std::string::npos) end = locks.size();
    LockLine line{};
    const bool parsed = ParseLockLine(locks.substr(start, end - start), &line);
    start = end + 1;
    if (!parsed || line.node != static_cast<uintmax_t>(inode)) continue;
    if (line.pid == self && !selfSeen) {
      selfSeen = true;
      listed = makedev(line.major, line.minor);
    }
    if (line.pid == process) ownerLines.push_back(line);
  }
  for (const LockLine& line : ownerLines) {
    const dev_t at = makedev(line.major, line.minor);
    if (at == device || at == listed) return Holder::Yes;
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
  // Owners are believed within one bound from here, whoever the word names meanwhile: owners
  // that another process writes there in turn restart nothing.
  const Clock::time_point start = Clock::now();
  uint32_t seenOwner = 0;          // the owner being waited for
  Clock::time_point seenSince{};   // since when
  bool holderAsked = false;        // whether it was asked to show that it maps the file
  Clock::time_point nextAsk = start;  // the earliest time of the next ask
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
    bool believed = !OwnerEnded(owner) && Left(bounds.believeMs, start, now) > Clock::duration::zero();
    const bool mayAsk = bounds.inode != 0 && !holderAsked;
    const Clock::time_point askAt = std::max(seenSince + kHolderCheckAfter, nextAsk);
    if (believed && mayAsk && now >= askAt) {
      holderAsked = true;
      nextAsk = now + kHolderCheckEvery;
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
    Clock::duration sleep = std::min<Clock::duration>({kOwnerCheck, waitLeft, Left(bounds.believeMs, start, now)});
    if (mayAsk && !holderAsked) sleep = std::min<Clock::duration>(sleep, std::max<Clock::duration>(askAt - now, Clock::duration::zero()));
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
