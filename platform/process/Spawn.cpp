#include "platform/process/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace lmn45::process {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child: only async-signal-safe calls. Returns the errno of the step that failed.
int StartChild(const SpawnRequest& request, char* const* argv, char* const* envp) {
  if (!request.folder.empty() && chdir(request.folder.c_str()) != 0) return errno;
  if (request.newGroup && setpgid(0, 0) != 0) return errno;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (signal != SIGKILL && signal != SIGSTOP && sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler != SIG_DFL)
      sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(request.program.c_str(), argv, envp);
  return errno;
}

}  // namespace

int Spawn(SpawnRequest request, pid_t* pid) {
  std::vector<char*> argv = Pointers(request.arguments);
  std::vector<char*> envp = Pointers(request.environment);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // No handler of ours may run in the child before it has the default handling.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // _Fork runs no fork handlers: the child only execs, as posix_spawn's child does.
  pid_t child = _Fork();
  if (child == 0) {
    int error = StartChild(request, argv.data(), envp.data());
    ssize_t written = write(report[1], &error, sizeof error);
    (void)written;
    _exit(127);
  }
  int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return forkError;
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == sizeof error) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = child;
  return 0;
}

}  // namespace lmn45::process
