// The processes this process holds handles of. Each is watched through a pidfd: one thread of
// the process sleeps in epoll on all of them and, when one ends, takes its exit code (reaping
// it when this process started it), marks it ended and wakes the waits on it. Nothing polls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "platform/base/WinTypes.h"
#include "platform/sync/Waitable.h"

namespace lmn45::process {

// Its wake word is the one of every handle of the process (the waits on any of them sleep on it).
struct ProcessRecord : platform::WakeSource {
  ProcessRecord(pid_t id, uint64_t start, int fd, bool startedHere, uid_t owner)
      : pid(id), startTime(start), pidfd(fd), ours(startedHere), user(owner) {}
  ~ProcessRecord();
  ProcessRecord(const ProcessRecord&) = delete;
  ProcessRecord& operator=(const ProcessRecord&) = delete;

  const pid_t pid;
  const uint64_t startTime;
  const int pidfd;   // open for the record's life: signals sent through it reach this process only
  const bool ours;   // started by this process, which reaps it
  const uid_t user;  // whose process it is (root's when that could not be learnt)
  // Under platform::WaitLock():
  bool exited = false;
  DWORD exitCode = 259;  // STILL_ACTIVE
};

// The record of a live (or ended, unreaped) process: the one this process holds already, or
// a new one, watched from now on. Null with *error ERROR_INVALID_PARAMETER when there is no
// such process, or the host's failure.
std::shared_ptr<ProcessRecord> WatchProcess(pid_t pid, bool ours, DWORD* error);

}  // namespace lmn45::process
