/*
 * Stores a process's full 32-bit exit code in a small file and combines it with the host's wait
 * status. WriteExitRecord has to run before the process ends, so that whoever learns of the end
 * can already find the record; ReadExitRecord yields nothing for one that is absent, malformed or
 * owned by the wrong user. Writing is best effort: on failure ExitCodeOfStatus falls back on what
 * the status alone tells.
 */
#include "platform/process/ExitRecord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs/SharedFolder.h"

namespace lmn45::process {
namespace {

// The records' folder: every user's processes end here, so nothing in it is followed.
platform::fs::FileDescriptor Folder(bool make) { return platform::fs::OpenSharedFolder("process", make); }

// The start time keeps a reused pid from picking up the record of an earlier process with the same
// number.
std::string NameOf(pid_t pid, uint64_t startTime) { return std::to_string(pid) + "-" + std::to_string(startTime); }

}  // namespace

void WriteExitRecord(pid_t pid, uint64_t startTime, DWORD exitCode) {
  platform::fs::FileDescriptor folder = Folder(true);
  if (!folder.Valid()) return;
  // Written whole under a name of its own, then renamed into place: a reader never sees half.
  std::string name = NameOf(pid, startTime), temporary;
  platform::fs::FileDescriptor file = platform::fs::CreateTemporaryIn(folder.Get(), name + ".new", 0644, &temporary);
  if (!file.Valid()) return;
  std::string text = std::to_string(exitCode) + "\n";
  // A short write counts as a failure: a truncated number could still parse as a valid but
  // different code.
  bool written = write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  file = platform::fs::FileDescriptor();
  if (!written || renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
    unlinkat(folder.Get(), temporary.c_str(), 0);
}

std::optional<DWORD> ReadExitRecord(pid_t pid, uint64_t startTime, uid_t user) {
  platform::fs::FileDescriptor folder = Folder(false);
  if (!folder.Valid()) return std::nullopt;
  platform::fs::FileDescriptor file =
      platform::fs::OpenFileIn(folder.Get(), NameOf(pid, startTime).c_str(), O_RDONLY, platform::fs::kAnyOwner);
  struct stat status {};
  // The owner is taken from the opened descriptor, so the check concerns the very file that is
  // read next.
  if (!file.Valid() || fstat(file.Get(), &status) != 0 || (status.st_uid != user && status.st_uid != 0))
    return std::nullopt;
  // The longest valid record, 4294967295 and a newline, takes 11 characters; the last byte stays
  // zero so strtoull stops inside the buffer.
  char text[16] = {};
  if (read(file.Get(), text, sizeof text - 1) <= 0) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long code = strtoull(text, &end, 10);
  if (end == text || (*end != '\n' && *end != 0) || errno != 0 || code > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(code);
}

void RemoveExitRecord(pid_t pid, uint64_t startTime) {
  platform::fs::FileDescriptor folder = Folder(false);
  if (folder.Valid()) unlinkat(folder.Get(), NameOf(pid, startTime).c_str(), 0);
}

DWORD ExitCodeOfStatus(int status, std::optional<DWORD> record) {
  if (WIFEXITED(status)) {
    auto low = static_cast<DWORD>(WEXITSTATUS(status));
    // Exit code 1067 leaves status 43, its low byte. A record of 1067 therefore matches and is
    // returned whole, while a record that does not end in 43 is ignored.
    return (record && (*record & 0xFF) == low) ? *record : low;
  }
  if (WIFSIGNALED(status)) {
    // SIGKILL is how TerminateProcess ends a process, so the record speaks for it. Other signals
    // give 128 plus their number, 139 for SIGSEGV (11).
    if (record && WTERMSIG(status) == SIGKILL) return *record;
    return kSignalExitBase + static_cast<DWORD>(WTERMSIG(status));
  }
  return kUnknownExitCode;
}

}  // namespace lmn45::process
