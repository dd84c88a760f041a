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
#include <fstream>
#include <sstream>

#include "platform/base/ErrnoMap.h"
#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"

extern char** environ;

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif

namespace lmn45::platform::services {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Field 3 (state) and field 22 (start time) of /proc/<pid>/stat.
bool ReadStat(pid_t pid, char& state, uint64_t& startTime) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int number = 3; number <= 22 && (fields >> field); ++number) {
    if (number == 3) state = field.empty() ? '?' : field[0];
    if (number == 22) {
      startTime = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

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

bool SplitImagePath(const std::wstring& imagePath, std::wstring& program, std::vector<std::wstring>& args) {
  program.clear();
  args.clear();
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  const size_t size = imagePath.size();
  size_t at = 0;
  while (at < size && blank(imagePath[at])) ++at;
  // The program: up to the closing quote, or up to the first blank; its backslashes stay.
  if (at < size && imagePath[at] == L'"') {
    size_t end = imagePath.find(L'"', at + 1);
    if (end == std::wstring::npos) end = size;
    program = imagePath.substr(at + 1, end - at - 1);
    at = end < size ? end + 1 : size;
  } else {
    size_t end = at;
    while (end < size && !blank(imagePath[end])) ++end;
    program = imagePath.substr(at, end - at);
    at = end;
  }
  // The arguments: 2n backslashes before a quote are n backslashes and the quote opens or
  // closes a quoted part; 2n + 1 are n backslashes and a literal quote.
  for (;;) {
    while (at < size && blank(imagePath[at])) ++at;
    if (at >= size) break;
    std::wstring word;
    bool quoted = false;
    while (at < size && (quoted || !blank(imagePath[at]))) {
      size_t backslashes = 0;
      while (at < size && imagePath[at] == L'\\') {
        ++backslashes;
        ++at;
      }
      if (at < size && imagePath[at] == L'"') {
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word += L'"';
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        word.append(backslashes, L'\\');
        if (at < size && (quoted || !blank(imagePath[at]))) word += imagePath[at++];
      }
    }
    args.push_back(word);
  }
  return !program.empty();
}

DWORD StartServiceProcess(const std::wstring& serviceName, const std::wstring& imagePath, const std::string& logPath,
                          ServiceProcess& process) {
  std::wstring program;
  std::vector<std::wstring> args;
  if (!SplitImagePath(imagePath, program, args)) return ERROR_PATH_NOT_FOUND;
  std::string hostPath;
  DWORD error = fs::WindowsToHostPath(program, hostPath);
  if (error != ERROR_SUCCESS) return error;
  error = ProgramError(hostPath);
  if (error != ERROR_SUCCESS) return error;

  std::vector<std::string> words{hostPath};
  for (const auto& arg : args) words.push_back(ToUtf8(arg));
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  const std::string marker = "LMN45_SCM_SERVICE=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, marker.c_str(), marker.size()) != 0) environment.emplace_back(*entry);
  }
  environment.push_back(marker + ToUtf8(serviceName));
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int output = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (output < 0) output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, hostPath.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (output >= 0) ::close(output);
  if (spawned != 0) return spawned == ENOEXEC ? ERROR_BAD_EXE_FORMAT : Win32ErrorFromErrno(spawned);

  process = ServiceProcess{};
  process.pid = pid;
  process.child = true;
  process.pidfd = PidfdOpen(pid);
  char state = 0;
  ReadStat(pid, state, process.startTime);
  return ERROR_SUCCESS;
}

uint64_t ProcessStartTime(pid_t pid) {
  char state = 0;
  uint64_t startTime = 0;
  if (pid <= 0 || !ReadStat(pid, state, startTime) || state == 'Z' || state == 'X') return 0;
  return startTime;
}

bool FindProcess(pid_t pid, uint64_t startTime, ServiceProcess& process) {
  if (startTime == 0 || ProcessStartTime(pid) != startTime) return false;
  int pidfd = PidfdOpen(pid);
  // The process may have ended and its id been taken between the two looks.
  if (pidfd < 0 || ProcessStartTime(pid) != startTime) {
    if (pidfd >= 0) ::close(pidfd);
    return false;
  }
  process = ServiceProcess{pid, pidfd, startTime, false};
  return true;
}

DWORD CollectExit(ServiceProcess& process) {
  DWORD code = 0;
  if (process.child) {
    siginfo_t info{};
    int result;
    do {
      result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process.pidfd), &info, WEXITED);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      code = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 128u + static_cast<DWORD>(info.si_status);
    }
  }
  if (process.pidfd >= 0) ::close(process.pidfd);
  process.pidfd = -1;
  return code;
}

void KillProcess(const ServiceProcess& process) {
  if (process.pidfd >= 0) PidfdSendSignal(process.pidfd, SIGKILL);
}

}  // namespace lmn45::platform::services
