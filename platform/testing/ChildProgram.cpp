#include "platform/testing/ChildProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace lmn45::testing {
namespace {

// In a child just forked from parent: takes the user id asUser (when not 0), then asks for
// deathSignal (when not 0) when the forking thread ends; 0, or the errno of the step that
// failed. A parent that already ended counts as ESRCH. Only async-signal-safe calls.
int TieChild(int deathSignal, uid_t asUser, pid_t parent) {
  if (asUser != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(asUser) != 0 || ::setuid(asUser) != 0)) return errno;
  // After the change of user, which clears the parent-death signal.
  if (deathSignal != 0 && ::prctl(PR_SET_PDEATHSIG, deathSignal) != 0) return errno;
  // A parent that died before the signal was set would never send it.
  if (deathSignal != 0 && ::getppid() != parent) return ESRCH;
  return 0;
}

}  // namespace

pid_t ForkChild(int deathSignal, uid_t asUser) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0 && TieChild(deathSignal, asUser, parent) != 0) ::_exit(127);
  return pid;
}

pid_t StartChild(const ChildProgram& child) {
  std::vector<std::string> words{child.path};
  words.insert(words.end(), child.args.begin(), child.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child tells why its exec failed through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = ::getpid();
  // Only async-signal-safe calls between fork and exec.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int error = 0;
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[] = {child.in, child.out, child.err};
    for (int i = 0; i < 3 && error == 0; ++i) {
      if (sources[i] >= 0 && ::dup2(sources[i], targets[i]) < 0) error = errno;
    }
    if (error == 0) error = TieChild(child.deathSignal, child.asUser, parent);
    if (error == ESRCH) ::_exit(127);
    if (error == 0) ::execve(argv[0], argv.data(), environ);
    if (error == 0) error = errno;
    ssize_t written = ::write(report[1], &error, sizeof error);
    (void)written;
    ::_exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    errno = error;
    return -1;
  }
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  return pid;
}

}  // namespace lmn45::testing
