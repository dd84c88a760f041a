#include "sim/daemon/testing/DaemonProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/testing/ChildProgram.h"

namespace lmn45::testing {

namespace {

constexpr int kGuardMs = 30000;

// Reads both pipes to their ends; false when the guard's time passed without a byte first.
bool Drain(int outFd, std::string& out, int errFd, std::string& err) {
  pollfd p[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    if (::poll(p, 2, kGuardMs) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(p[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        p[i].fd = -1;  // poll skips it from now on
      } else {
        texts[i]->append(buffer, size_t(got));
      }
    }
  }
  return true;
}

}  // namespace

TestProcess::TestProcess(const std::string& program, const std::vector<std::string>& args, uid_t asUser) {
  const char* build = std::getenv("LMN45_BUILD_DIR");
  const std::string path = std::string(build != nullptr ? build : ".") + "/" + program;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  // A simulator saves its state on SIGTERM, also when the test that started it dies.
  m_pid = StartChild({.path = path, .args = args, .out = out[1], .err = err[1], .deathSignal = SIGTERM, .asUser = asUser});
  ::close(out[1]);
  ::close(err[1]);
  m_outFd = out[0];
  m_errFd = err[0];
}

TestProcess::~TestProcess() {
  Stop(SIGKILL);
  if (m_outFd >= 0) ::close(m_outFd);
  if (m_errFd >= 0) ::close(m_errFd);
}

std::string TestProcess::FirstLine() {
  std::string line;
  char c;
  while (m_pid > 0) {
    pollfd p{m_outFd, POLLIN, 0};
    if (::poll(&p, 1, kGuardMs) <= 0 || ::read(m_outFd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

int TestProcess::Stop(int signal) {
  if (m_pid <= 0) return -1;
  if (signal != 0) ::kill(m_pid, signal);
  // A process that neither ends nor writes within the guard's time is hung: it is killed, and
  // its status then says so.
  if (!Drain(m_outFd, m_out, m_errFd, m_err)) ::kill(m_pid, SIGKILL);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

std::vector<std::string> DaemonArgs(const std::string& serial, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"--serial", serial};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

}  // namespace

DaemonProcess::DaemonProcess(const std::string& serial, const std::vector<std::string>& options, uid_t asUser)
    : TestProcess("sim/daemon/lmn45sim", DaemonArgs(serial, options), asUser) {}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TestProcess process(program, args);
  ProgramRun run;
  run.exit = process.Stop(0);
  run.out = process.Out();
  run.err = process.Err();
  return run;
}

}  // namespace lmn45::testing
