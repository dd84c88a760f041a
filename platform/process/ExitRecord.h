// Exit codes that the host cannot carry: a Windows exit code has 32 bits, a host exit status
// 8, and a process killed by TerminateProcess ends by a signal. The full code is kept in a
// small file in the root ($LMN45_ROOT/process/<pid>-<start time>), written by ExitProcess and
// TerminateProcess before the end and by a parent of ours when it reaps a child, so that every
// process of the root that waits for it reads the same code. Every user's processes write there:
// a record is written whole under a new name of its own and renamed into place, and read only as
// a regular file with one name, never through a link, and only when the process's own user or
// root made it: another user's record under the name is no record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "platform/base/WinTypes.h"

namespace lmn45::process {

// A process ended by a signal that no TerminateProcess asked for: 128 + the signal.
constexpr DWORD kSignalExitBase = 128;
// A process whose end could not be learnt (neither reaped by us nor recorded).
constexpr DWORD kUnknownExitCode = 1067;  // ERROR_PROCESS_ABORTED

void WriteExitRecord(pid_t pid, uint64_t startTime, DWORD exitCode);
// user: the process's own user.
std::optional<DWORD> ReadExitRecord(pid_t pid, uint64_t startTime, uid_t user);
void RemoveExitRecord(pid_t pid, uint64_t startTime);

// The Windows exit code of a host wait status (WIFEXITED / WIFSIGNALED form), with the record
// when it belongs to that end: a record whose low byte is the exit status, or any record for
// a process killed with SIGKILL.
DWORD ExitCodeOfStatus(int status, std::optional<DWORD> record);

}  // namespace lmn45::process
