#include "platform/process/ExitRecord.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/fs/Root.h"

namespace lmn45::process {
namespace {

std::string Folder() { return platform::fs::Root() + "/process"; }

std::string PathOf(pid_t pid, uint64_t startTime) {
  return Folder() + "/" + std::to_string(pid) + "-" + std::to_string(startTime);
}

}  // namespace

void WriteExitRecord(pid_t pid, uint64_t startTime, DWORD exitCode) {
  std::string folder = Folder();
  if (mkdir(folder.c_str(), 01777) == 0) chmod(folder.c_str(), 01777);  // every user's processes end here
  std::string path = PathOf(pid, startTime);
  std::string temporary = path + ".new" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << exitCode << "\n";
    if (!out) return;
  }
  chmod(temporary.c_str(), 0644);
  if (rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

std::optional<DWORD> ReadExitRecord(pid_t pid, uint64_t startTime) {
  std::ifstream in(PathOf(pid, startTime));
  unsigned long long code = 0;
  if (!(in >> code) || code > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(code);
}

void RemoveExitRecord(pid_t pid, uint64_t startTime) { unlink(PathOf(pid, startTime).c_str()); }

DWORD ExitCodeOfStatus(int status, std::optional<DWORD> record) {
  if (WIFEXITED(status)) {
    auto low = static_cast<DWORD>(WEXITSTATUS(status));
    return (record && (*record & 0xFF) == low) ? *record : low;
  }
  if (WIFSIGNALED(status)) {
    if (record && WTERMSIG(status) == SIGKILL) return *record;
    return kSignalExitBase + static_cast<DWORD>(WTERMSIG(status));
  }
  return kUnknownExitCode;
}

}  // namespace lmn45::process
