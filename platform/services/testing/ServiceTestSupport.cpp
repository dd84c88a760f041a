/*
 * Sets up the test service and watches the manager from outside, through the service's log, its
 * reported status, /proc and a notification socket. PlaceTestService must run before a service
 * made by InstallTestService can start, because the image path leads to the link it creates. Waits
 * for a log line or a state go through Eventually, which looks again and again in real time.
 * Programs run in two ways: ProgramProcess keeps one running beside the test, while RunProgram
 * waits for its end and gathers its output.
 */
#include "platform/services/testing/ServiceTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/fs/Root.h"
#include "platform/fs/WinPath.h"
#include "platform/testing/ChildProgram.h"

namespace lmn45::testing {
namespace {

// Bounded waits: at most this many looks, a short real pause apart. A guard against a hang,
// not a time the tests depend on.
constexpr int kLooks = 5000;
// With 5000 looks this makes about 10 s of pauses before a wait gives up, plus the time the looks
// themselves take.
constexpr std::chrono::milliseconds kPause{2};

std::string BuildDir() {
  const char* build = std::getenv("LMN45_BUILD_DIR");
  return build != nullptr ? build : ".";
}

// Looks before the first pause, so a condition that already holds costs no wait, and once more
// after the last pause, so a change during it still counts.
template <class Condition>
bool Eventually(Condition condition) {
  for (int look = 0; look < kLooks; ++look) {
    if (condition()) return true;
    std::this_thread::sleep_for(kPause);
  }
  return condition();
}

}  // namespace

bool PlaceTestService() {
  std::string host;
  if (platform::fs::WindowsToHostPath(kTestServicePath, host) != ERROR_SUCCESS) return false;
  std::string folder = host.substr(0, host.rfind('/'));
  ::mkdir((platform::fs::Root() + "/drive_c").c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
  // The results of the two mkdir calls are not needed: the folders may exist already, and if one
  // is truly missing the link fails. It also fails when the link is already there, so call this
  // once per root.
  return ::symlink(LMN45_TEST_SERVICE, host.c_str()) == 0;
}

std::vector<std::string> ServiceLog(const std::string& service) {
  std::vector<std::string> lines;
  std::ifstream file(platform::fs::Root() + "/testsvc/" + service + ".log");
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

// Reads the whole log at each look and matches any part of a line. Lines from before the call
// count too, so a text that an earlier run logged matches at once.
bool WaitForLogLine(const std::string& service, const std::string& text) {
  return Eventually([&] {
    for (const auto& line : ServiceLog(service)) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

SC_HANDLE InstallTestService(const std::wstring& name, const std::string& mode, DWORD startType) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return nullptr;
  // The quotes keep the path one word in the command line. The mode is widened character by
  // character, which suits plain ASCII only.
  std::wstring image = L"\"" + std::wstring(kTestServicePath) + L"\" --mode " + std::wstring(mode.begin(), mode.end());
  // The dependency list needs two terminators: the literal writes one and the compiler adds the
  // other.
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     startType, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, L"RPCSS\0",
                                     nullptr, nullptr);
  // Kept across CloseServiceHandle, which may set a last error of its own.
  DWORD error = GetLastError();
  CloseServiceHandle(manager);
  SetLastError(error);
  return service;
}

SERVICE_STATUS_PROCESS QueryStatus(SC_HANDLE service) {
  // Starts zeroed: a failed query that writes nothing gives state 0, which is no service state, so
  // WaitForState goes on looking.
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status), &needed);
  return status;
}

// Sees only the state at each look. One that passes between two looks can be missed, so wait for
// states that last.
bool WaitForState(SC_HANDLE service, DWORD state) {
  return Eventually([&] { return QueryStatus(service).dwCurrentState == state; });
}

bool ProcessAlive(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return false;
  // The program's name stands in parentheses and may itself hold a ")", so the last one counts. In
  // "12 (a) b) S 1" the state is two characters after it.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

NotifySocket::NotifySocket() : m_path(platform::fs::Root() + "/notify.sock") {
  m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte less than the field holds, so the zeroed address always keeps a terminator.
  std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
  if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

NotifySocket::~NotifySocket() {
  if (m_fd >= 0) ::close(m_fd);
}

// Each datagram is one notification, so a single recv takes it whole, up to 255 bytes. A socket
// that could not be bound gives "(nothing)" at once, a silent one after 30 s.
std::string NotifySocket::Next() {
  pollfd look{m_fd, POLLIN, 0};
  char text[256] = {};
  if (m_fd < 0 || ::poll(&look, 1, 30000) <= 0) return "(nothing)";
  ssize_t got = ::recv(m_fd, text, sizeof(text) - 1, 0);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string("(nothing)");
}

std::string ProgramPath(const std::string& program) {
  return program.rfind('/', 0) == 0 ? program : BuildDir() + "/" + program;
}

ProgramProcess::ProgramProcess(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  // Without a pipe m_pid stays -1, and then ReadLine gives an empty line and Stop gives -1.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  // The daemons stop cleanly on SIGTERM (a simulator saves its state, a manager stops its
  // services), also when the test that started them dies.
  m_pid = StartChild({.path = ProgramPath(program), .args = args, .out = out[1], .deathSignal = SIGTERM});
  ::close(out[1]);
  // The write end is closed on this side by now; while it was open, ReadLine could never see the
  // end of the output.
  m_out = out[0];
}

ProgramProcess::~ProgramProcess() {
  Stop(SIGKILL);
  if (m_out >= 0) ::close(m_out);
}

// Reads one byte at a time, so nothing after the newline is taken from the pipe and lost to the
// next call. The 30 s apply to each byte, and a line cut short by the end of the output is
// returned as far as it came.
std::string ProgramProcess::ReadLine() {
  std::string line;
  char c;
  while (m_pid > 0) {
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0 || ::read(m_out, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

int ProgramProcess::Stop(int signal) {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, signal);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The id is free for reuse once reaped. With -1 here, a second Stop, such as the destructor's,
  // signals nobody.
  m_pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& output, uid_t asUser) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  // Both streams share one pipe, so output holds them in the order they were written.
  pid_t pid = StartChild({.path = ProgramPath(program), .args = args, .out = out[1], .err = out[1],
                          .deathSignal = SIGKILL, .asUser = asUser});
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return -1;
  }
  ::close(out[1]);
  // The output is read to its end before the wait: a program that filled the pipe would otherwise
  // block in its write and never exit.
  output.clear();
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Relies on the rule that open takes the lowest free number: with 0, 1, 2 and 4 open the answer is
// 3. It is 0 when the process does not exist.
int LowestFreeDescriptor(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  int fd = 0;
  while (::access((folder + std::to_string(fd)).c_str(), F_OK) == 0) ++fd;
  return fd;
}

}  // namespace lmn45::testing
