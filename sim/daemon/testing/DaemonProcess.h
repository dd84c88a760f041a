// A program of the build run by a test: lmn45sim serving a scanner for the test's root, or a
// tool such as lmn45simctl run to its end, with what it writes on stdout and stderr.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lmn45::testing {

class TestProcess {
 public:
  // program: its path below the build folder (LMN45_BUILD_DIR), e.g. "sim/daemon/lmn45sim";
  // with asUser, it runs as that user (and group).
  TestProcess(const std::string& program, const std::vector<std::string>& args, uid_t asUser = 0);
  // Kills a process that still runs.
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  // The first line on stdout, or empty when the process ended first. The wait is a guard
  // against a hung process, not a time the test depends on.
  std::string FirstLine();
  // Signals the process (0: none, it ends by itself), reads the rest of its output and reaps
  // it: its exit status, or -1 when a signal ended it.
  int Stop(int signal);
  // All it wrote on stdout (after the first line, when FirstLine took it) and on stderr; whole
  // once Stop returned.
  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  pid_t m_pid = -1;
  int m_outFd = -1;
  int m_errFd = -1;
  std::string m_out;
  std::string m_err;
};

// lmn45sim serving the scanner of a serial, with further options (as the user asUser, when not 0).
class DaemonProcess : public TestProcess {
 public:
  explicit DaemonProcess(const std::string& serial, const std::vector<std::string>& options = {}, uid_t asUser = 0);
};

// Runs a program to its end.
struct ProgramRun {
  int exit = -1;
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace lmn45::testing
