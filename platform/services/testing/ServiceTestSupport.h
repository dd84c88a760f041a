// Test support for the manager's tests: the test service placed in the root's drive tree, its
// log, services installed through the client calls, bounded waits, and programs (lmn45scm,
// lmn45sim, lmn45sc) run as processes of the test's root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/services/Services.h"

namespace lmn45::testing {

// The test service's Windows path in the root: "C:\Services\lmn45testsvc.exe", a link to the
// built program (made by PlaceTestService).
inline constexpr wchar_t kTestServicePath[] = L"C:\\Services\\lmn45testsvc.exe";
bool PlaceTestService();

// The lines the test service logged for a service so far.
std::vector<std::string> ServiceLog(const std::string& service);
// Waits (bounded) until a line of the log contains `text`; false when it never does.
bool WaitForLogLine(const std::string& service, const std::string& text);

// Installs the test service under `name` with the mode and start type; the handle has all
// access. Null with the last error on failure.
SC_HANDLE InstallTestService(const std::wstring& name, const std::string& mode,
                             DWORD startType = SERVICE_DEMAND_START);
SERVICE_STATUS_PROCESS QueryStatus(SC_HANDLE service);
// Waits (bounded) until the service reports `state`; false when it never does.
bool WaitForState(SC_HANDLE service, DWORD state);
// Whether a process with that id exists (a zombie counts as gone).
bool ProcessAlive(pid_t pid);

// A socket in the root where a test hears what processes tell systemd ($NOTIFY_SOCKET).
class NotifySocket {
 public:
  NotifySocket();  // at <root>/notify.sock
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  const std::string& Path() const { return m_path; }
  // The next notification (bounded wait), or "(nothing)".
  std::string Next();

 private:
  std::string m_path;
  int m_fd = -1;
};

// The file of a program named relative to the build folder, or absolutely.
std::string ProgramPath(const std::string& program);

// A program of the build run for the test's root, its standard output kept in a pipe.
class ProgramProcess {
 public:
  // program: relative to the build folder, e.g. "platform/services/lmn45scm", or absolute.
  ProgramProcess(const std::string& program, const std::vector<std::string>& args);
  ~ProgramProcess();  // kills a process that still runs
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t Pid() const { return m_pid; }
  // The next line of its output (bounded wait), or empty when it ended first.
  std::string ReadLine();
  // Sends the signal and reaps it: the exit code, or 128 + the signal that ended it.
  int Stop(int signal);

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

// The descriptor the process's next open takes (the lowest one it has not open).
int LowestFreeDescriptor(pid_t pid);

// Runs a program of the build to its end: its exit code and its output (stdout and stderr).
// With asUser, the child takes that user id first.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& output,
               uid_t asUser = 0);

}  // namespace lmn45::testing
