/*
 * Starts service programs and follows them by pidfd and start time. StartServiceProcess finds the
 * program, prepares its arguments, environment and output, spawns it and fills a ServiceProcess
 * marked as a child. FindProcess rebuilds such a record for a process some earlier manager
 * started, from a remembered id and start time, and does not mark it as a child. Either record
 * ends in CollectExit, which closes the pidfd; KillProcess only sends the signal, so CollectExit
 * must still follow it.
 */
#include "platform/services/manager/ServiceProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/base/ErrnoMap.h"
#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/process/ProgramPath.h"

extern char** environ;

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif

namespace lmn45::platform::services {
namespace {

// The kernel makes pidfds close-on-exec, so services started later do not inherit them.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// A signal sent through a pidfd reaches that process or none, even when its id has since been
// given to another.
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Tells a missing file from a missing folder: when "/r/a/b.exe" is not there, the result depends
// on whether "/r/a" is. Checked before the spawn so that callers get these Windows errors.
DWORD ProgramError(const std::string& hostPath) {
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) {
    if (errno != ENOENT) return Win32ErrorFromErrno(errno);
    std::string folder = hostPath.substr(0, hostPath.rfind('/'));
    return ::stat(folder.c_str(), &info) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  if (!S_ISREG(info.st_mode) || ::access(hostPath.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD StartServiceProcess(const std::wstring& serviceName, const std::wstring& imagePath, const std::string& logPath,
                          ServiceProcess& process) {
  ::lmn45::process::Program program;
  DWORD error = ::lmn45::process::FindProgram(nullptr, imagePath.c_str(), &program);
  if (error == ERROR_INVALID_PARAMETER) error = ERROR_PATH_NOT_FOUND;
  if (error != ERROR_SUCCESS) return error;
  const std::string& hostPath = program.hostPath;
  error = ProgramError(hostPath);
  if (error != ERROR_SUCCESS) return error;

  // The program sees the Windows name it was started by: its path in the drive tree.
  std::vector<std::string> words{hostPath};
  for (const auto& arg : program.arguments) words.push_back(ToUtf8(arg));
  // The pointers lead into words, which must therefore be complete by now: adding a string later
  // could move the others. The same holds for envp and environment below.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  // A manager that systemd runs does not hand its own unit's variables to its services.
  const std::string marker = "LMN45_SCM_SERVICE=";
  // The "=" in each prefix limits the match to that exact variable. An inherited LMN45_SCM_SERVICE
  // is dropped so that the one added below is the only one.
  const char* const dropped[] = {"LMN45_SCM_SERVICE=", "NOTIFY_SOCKET=", "INVOCATION_ID="};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool drop = false;
    for (const char* prefix : dropped) drop = drop || std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
    if (!drop) environment.emplace_back(*entry);
  }
  environment.push_back(marker + ToUtf8(serviceName));
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // A log that cannot be opened does not keep the service from starting; its output is then
  // discarded.
  if (output < 0) output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    // The copies that dup2 makes stay open across the exec, while the original descriptor closes
    // there.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  }
  // The daemon blocks its stop signals and ignores none; the service starts with a clean slate.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask, default signals and group set on attributes take effect only with these flags. Group
  // 0 gives the service a process group of its own, so signals sent to the manager's group do not
  // reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, hostPath.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (output >= 0) ::close(output);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) return spawned == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Win32ErrorFromErrno(spawned);

  process = ServiceProcess{};
  process.pid = pid;
  process.child = true;
  process.pidfd = PidfdOpen(pid);
  // This is 0 when the program has already ended, since ProcessStartTime treats a zombie as gone.
  process.startTime = ProcessStartTime(pid);
  return ERROR_SUCCESS;
}

uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  std::optional<::lmn45::process::ProcessStat> stat = ::lmn45::process::ReadProcessStat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return 0;
  return stat->startTime;
}

bool FindProcess(pid_t pid, uint64_t startTime, ServiceProcess& process) {
  // 0 means "no process", so it is refused first; otherwise it would match an id that nobody uses.
  if (startTime == 0 || ProcessStartTime(pid) != startTime) return false;
  // The pidfd stays with the process it was opened for, so a start time that still matches
  // afterwards shows it is the right one.
  int pidfd = PidfdOpen(pid);
  // The process may have ended and its id been taken between the two looks.
  if (pidfd < 0 || ProcessStartTime(pid) != startTime) {
    if (pidfd >= 0) ::close(pidfd);
    return false;
  }
  process = ServiceProcess{pid, pidfd, startTime, false};
  return true;
}

// For a child this blocks until the process has ended, hence the call only after the pidfd turned
// readable. The code stays 0 when the wait fails.
DWORD CollectExit(ServiceProcess& process) {
  DWORD code = 0;
  if (process.child) {
    siginfo_t info{};
    int result;
    do {
      result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process.pidfd), &info, WEXITED);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
      code = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 128u + static_cast<DWORD>(info.si_status);
    }
  }
  if (process.pidfd >= 0) ::close(process.pidfd);
  // Makes a later KillProcess do nothing and keeps a second call from closing a descriptor that
  // may belong to something else by then.
  process.pidfd = -1;
  return code;
}

void KillProcess(const ServiceProcess& process) {
  if (process.pidfd >= 0) PidfdSendSignal(process.pidfd, SIGKILL);
}

}  // namespace lmn45::platform::services
