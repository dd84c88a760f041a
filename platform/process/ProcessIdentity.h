// What the host tells about a process, read from /proc: what identifies it beyond its id (its
// start time, so that a reused id is never taken for the process that had it), its user, its
// parent, its threads, and the Windows name of its executable. Always the kernel's answers
// (platform/process/ProcFolder.h), and for a program run under an emulator those of the
// program, not of the emulator (platform/process/Emulator.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace lmn45::process {

struct ProcessStat {
  uint64_t startTime = 0;  // clock ticks after boot: with the id, the same in every process
  pid_t parent = 0;
  char state = '?';        // 'Z' for an ended process that nobody has reaped yet
  int exitStatus = 0;      // of an ended process, in the form waitpid reports (0 when hidden)
};

// Nothing for a process that does not exist (any more).
std::optional<ProcessStat> ReadProcessStat(pid_t pid);
std::optional<uid_t> ProcessUser(pid_t pid);
// The threads of the program the process runs: all of the host's but an emulator's own.
uint32_t ProgramThreads(pid_t pid);
// The Windows path the process was started by, as its own GetModuleFileNameW reads it at
// start (the first word of its command line, or the one after an emulator's, made absolute,
// turned into a Windows path when it lies in the drive tree of the caller's root), else its
// host path; empty when unreadable.
std::wstring ProcessExecutablePath(pid_t pid);

}  // namespace lmn45::process
