#include "platform/sync/SyncTakers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lmn45::platform {
namespace {

struct Identity {
  int32_t process = 0;
  uint64_t start = 0;
};

enum class Look { Alive, Ended, Unknown };

// Whether the system knows no process of the id (a /proc entry may be hidden from this user).
Look GoneOrUnknown(int32_t process) {
  return process <= 0 || (kill(process, 0) != 0 && errno == ESRCH) ? Look::Ended : Look::Unknown;
}

// The start time of a live process (clock ticks after boot), read through its folder so that
// an emulator that answers a program's own /proc paths does not answer it; Ended for a process
// that has ended, a zombie included; Unknown where its entry cannot be read (hidden from this
// user, no descriptor free).
Look StartTimeOf(int32_t process, uint64_t* start) {
  const std::string folder = "/proc/" + std::to_string(process);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return GoneOrUnknown(process);
  int fd = openat(dir, "stat", O_RDONLY | O_CLOEXEC);
  close(dir);
  if (fd < 0) return GoneOrUnknown(process);
  char text[1024];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return GoneOrUnknown(process);
  text[got] = 0;
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses; the start time is
  // the 20th field after the state.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr || at[1] != ' ') return Look::Unknown;
  if (at[2] == 'Z' || at[2] == 'X') return Look::Ended;
  at += 2;
  for (int field = 0; field < 19; ++field) {
    at = std::strchr(at, ' ');
    if (at == nullptr) return Look::Unknown;
    ++at;
  }
  *start = std::strtoull(at, nullptr, 10);
  return Look::Alive;
}

// The calling process's identity, read once per process (a forked child reads its own).
Identity Self() {
  static thread_local Identity self;
  const int32_t process = static_cast<int32_t>(getpid());
  if (self.process != process) {
    self.process = process;
    if (StartTimeOf(process, &self.start) != Look::Alive) self.start = 0;
  }
  return self;
}

uint64_t StartOf(const SyncTaker& taker) {
  return static_cast<uint64_t>(taker.startHigh) << 32 | taker.startLow;
}

// A taker whose start time cannot be read (a /proc hidden from this user, no descriptor free)
// has ended only when the system says that no process has its id: an unknown answer keeps its
// take.
bool Ended(const SyncTaker& taker) {
  uint64_t start = 0;
  switch (StartTimeOf(taker.process, &start)) {
    case Look::Alive: return start != StartOf(taker);
    case Look::Ended: return true;
    case Look::Unknown: return false;
  }
  return false;
}

}  // namespace

void SyncTakers::RecordTake() {
  const Identity self = Self();
  for (SyncTaker& taker : takers)
    if (taker.process == 0) {
      taker = SyncTaker{self.process, static_cast<uint32_t>(self.start), static_cast<uint32_t>(self.start >> 32)};
      return;
    }
}

void SyncTakers::ForgetTakes(int32_t count) {
  const int32_t self = Self().process;
  for (SyncTaker& taker : takers)
    if (count > 0 && taker.process == self) {
      taker = SyncTaker{};
      --count;
    }
  for (SyncTaker& taker : takers)
    if (count > 0 && taker.process != 0) {
      taker = SyncTaker{};
      --count;
    }
}

void SyncTakers::ForgetAll() {
  for (SyncTaker& taker : takers) taker = SyncTaker{};
}

int32_t SyncTakers::ForgetEndedTakers() {
  int32_t ended = 0;
  for (SyncTaker& taker : takers)
    if (taker.process != 0 && Ended(taker)) {
      taker = SyncTaker{};
      ++ended;
    }
  return ended;
}

}  // namespace lmn45::platform
