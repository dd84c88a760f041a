/*
 * Helpers for tests that run the service program and talk to it through a client process. The free
 * functions link the program to a chosen path, run it there and judge exit codes. ClientProcess
 * starts a test client joined by two pipes, over which one-line commands go out and one-line
 * answers come back; its destructor ends the client's object, checks the exit codes it reports and
 * then ends the process.
 */
#include "halsvc/testing/HalServiceTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <sstream>

#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"
#include "platform/process/Process.h"
#include "platform/testing/ChildProgram.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr wchar_t kStaged[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc.exe";

}  // namespace

// The staged program is itself a symbolic link; its target is read and linked again at the new
// path, replacing what was there. A failure to create the folder or remove the old file shows in
// the last step, which sets the error afresh.
bool PlaceInstance(const std::wstring& windowsPath) {
  std::string staged, placed;
  if (lmn45::platform::fs::WindowsToHostPath(kStaged, staged) != ERROR_SUCCESS ||
      lmn45::platform::fs::WindowsToHostPath(windowsPath, placed) != ERROR_SUCCESS)
    return false;
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(staged, error);
  if (error) return false;
  std::filesystem::create_directories(std::filesystem::path(placed).parent_path(), error);
  std::filesystem::remove(placed, error);
  std::filesystem::create_symlink(target, placed, error);
  return !error;
}

// Blocks until the program ends. -1000 stands for every failure, including an end by signal, and
// cannot be mistaken for an exit status, which lies between 0 and 255.
int RunInstance(const std::wstring& windowsPath, const std::vector<std::string>& arguments) {
  std::string placed;
  if (!PlaceInstance(windowsPath) || lmn45::platform::fs::WindowsToHostPath(windowsPath, placed) != ERROR_SUCCESS)
    return -1000;
  pid_t pid = lmn45::testing::StartChild({.path = placed, .args = arguments, .deathSignal = SIGKILL});
  if (pid < 0) return -1000;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

void ExpectCleanEnds(const std::vector<DWORD>& exitCodes, const std::string& who) {
  // EXPECT_EQ does not stop the test, so each bad code is reported. STILL_ACTIVE (259) is read as
  // a process that had not ended.
  for (DWORD code : exitCodes) {
    EXPECT_EQ(code, 0u) << "a service instance that " << who << " started as a plain local server "
                        << (code == STILL_ACTIVE ? "did not end after its last object"
                                                 : "ended with exit code " + std::to_string(code))
                        << " (its standard error has the reason)";
  }
}

ClientProcess::ClientProcess(const std::wstring& clsid) {
  const char* build = std::getenv("LMN45_BUILD_DIR");
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other child processes; a stray copy of a write end would
  // prevent end-of-file from being seen.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  m_pid = lmn45::testing::StartChild({.path = std::string(build ? build : ".") + "/halsvc/halsvctestclient",
                                      .args = {std::string(clsid.begin(), clsid.end())},
                                      .in = in[0],
                                      .out = out[1],
                                      .deathSignal = SIGKILL});
  // The child's ends are closed here so that reading m_out reports end-of-file once the client is
  // gone.
  close(in[0]);
  close(out[1]);
  m_in = in[1];
  m_out = out[0];
}

ClientProcess::~ClientProcess() {
  if (m_pid > 0) {
    // The client releases its object; a service it started ends then, and its exit code
    // tells whether it ended cleanly.
    std::string answer = Run("end");
    const std::string head = "end 0x00000000";
    if (answer.rfind(head, 0) == 0) {
      std::vector<DWORD> codes;
      std::istringstream words(answer.substr(head.size()));
      // Decimal codes follow the result: "end 0x00000000 0 259" gives 0, which passes, and 259,
      // which fails.
      for (unsigned long code = 0; words >> code;) codes.push_back(static_cast<DWORD>(code));
      ExpectCleanEnds(codes, "a test client");
    } else {
      ADD_FAILURE() << "the test client did not end its object: \"" << answer << "\"";
    }
    Send("quit");
    close(m_in);
    m_in = -1;
    // A client that does not end by itself is ended.
    pollfd descriptor{m_out, POLLIN, 0};
    // Reads off remaining output until end-of-file or ten seconds of silence; the limit restarts
    // with each chunk.
    while (poll(&descriptor, 1, 10000) > 0) {
      char chunk[256];
      if (read(m_out, chunk, sizeof(chunk)) <= 0) break;
    }
    Kill();
  }
  if (m_in >= 0) close(m_in);
  if (m_out >= 0) close(m_out);
}

// A failed write is not reported; the caller notices it by the missing answer.
void ClientProcess::Send(const std::string& command) {
  std::string line = command + "\n";
  if (m_in >= 0 && write(m_in, line.data(), line.size()) < 0) return;
}

// Bytes after the newline stay in m_buffer for the next call: reading "ok\nne" returns "ok" and
// keeps "ne". An empty result means 30 seconds without output, end-of-file, a read error or an
// empty line.
std::string ClientProcess::Answer() {
  for (;;) {
    size_t end = m_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    pollfd descriptor{m_out, POLLIN, 0};
    if (poll(&descriptor, 1, 30000) <= 0) return {};
    char chunk[256];
    ssize_t got = read(m_out, chunk, sizeof(chunk));
    if (got <= 0) return {};
    m_buffer.append(chunk, static_cast<size_t>(got));
  }
}

void ClientProcess::Kill() {
  // The guard matters: kill with 0 or -1 would signal a whole process group or every process it
  // may reach.
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace lmn45::halsvc::testing
