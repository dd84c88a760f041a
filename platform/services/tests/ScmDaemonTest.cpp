// lmn45scm as a process of its own: killed and restarted under a running service, one daemon
// per root, device arrivals and removals of a simulated scanner reaching a service, the
// operator tool lmn45sc, the rights of a caller that is neither root nor the root's owner,
// clients that do not read, stop short or come all at once, one user's share of the
// connections, a daemon that ran out of descriptors, and the modes of what root's manager and
// simulator make under a loose umask.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/fs/Root.h"
#include "platform/services/ScmWire.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/session/Session.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/TempRoot.h"

using namespace lmn45::testing;
using lmn45::platform::services::ScmMessage;
using lmn45::platform::services::WireWriter;

namespace {

constexpr char kManagerProgram[] = "platform/services/lmn45scm";
constexpr char kToolProgram[] = "tools/sc/lmn45sc";
constexpr char kSimulatorProgram[] = "sim/daemon/lmn45sim";
constexpr char kSimulatorControlProgram[] = "tools/simctl/lmn45simctl";

// One run of lmn45sc: its command line, the exit code and a text its output holds.
struct ToolCase {
  std::vector<std::string> args;
  int exitCode;
  std::string text;
};

void ExpectToolAnswers(const std::vector<ToolCase>& cases, uid_t asUser = 0) {
  for (const ToolCase& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    std::string output;
    EXPECT_EQ(RunProgram(kToolProgram, c.args, output, asUser), c.exitCode) << output;
    EXPECT_NE(output.find(c.text), std::string::npos) << output;
  }
}

class ScmDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PlaceTestService());
    StartDaemon();
  }
  void TearDown() override {
    for (SC_HANDLE handle : m_handles) CloseServiceHandle(handle);
    if (m_daemon) {
      EXPECT_EQ(m_daemon->Stop(SIGTERM), 0);
    }
  }
  void StartDaemon() {
    m_daemon = std::make_unique<ProgramProcess>(kManagerProgram, std::vector<std::string>{});
    ASSERT_EQ(m_daemon->ReadLine(), "ready");
  }
  SC_HANDLE Install(const std::wstring& name, const std::string& mode) {
    SC_HANDLE service = InstallTestService(name, mode);
    EXPECT_NE(service, nullptr) << GetLastError();
    if (service) m_handles.push_back(service);
    return service;
  }
  void StartRunning(SC_HANDLE service) {
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  }

  TempRoot m_root{TempRoot::Driver};
  std::unique_ptr<ProgramProcess> m_daemon;
  std::vector<SC_HANDLE> m_handles;
};

TEST_F(ScmDaemonTest, ARestartedDaemonTakesOverARunningServiceAndMarksADeadOneStopped) {
  SC_HANDLE survivor = Install(L"svcSurvivor", "normal");
  SC_HANDLE casualty = Install(L"svcCasualty", "normal");
  ASSERT_TRUE(survivor && casualty);
  StartRunning(survivor);
  StartRunning(casualty);
  DWORD survivorPid = QueryStatus(survivor).dwProcessId;
  pid_t casualtyPid = static_cast<pid_t>(QueryStatus(casualty).dwProcessId);

  EXPECT_EQ(m_daemon->Stop(SIGKILL), 128 + SIGKILL);
  // Without a daemon the calls fail; one service ends meanwhile.
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  ::kill(casualtyPid, SIGKILL);
  for (int look = 0; look < 5000 && ProcessAlive(casualtyPid); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(ProcessAlive(casualtyPid));

  StartDaemon();  // the socket the killed daemon left does not stop it
  SERVICE_STATUS_PROCESS status = QueryStatus(survivor);
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(status.dwProcessId, survivorPid);
  SERVICE_STATUS_PROCESS dead = QueryStatus(casualty);
  EXPECT_EQ(dead.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(dead.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));

  // The taken-over service answers controls through its reconnected dispatcher.
  SERVICE_STATUS control{};
  ASSERT_TRUE(ControlService(survivor, SERVICE_CONTROL_INTERROGATE, &control)) << GetLastError();
  EXPECT_EQ(control.dwCurrentState, SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(survivor, SERVICE_CONTROL_STOP, &control)) << GetLastError();
  ASSERT_TRUE(WaitForState(survivor, SERVICE_STOPPED));
  EXPECT_EQ(QueryStatus(survivor).dwWin32ExitCode, 0u);
  for (int look = 0; look < 5000 && ProcessAlive(static_cast<pid_t>(survivorPid)); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(ProcessAlive(static_cast<pid_t>(survivorPid)));
}

// Run by systemd, the daemon tells it when it serves and when it stops; its services are not
// taken for units of their own.
TEST(ScmUnitTest, TheDaemonTellsSystemdAndItsServicesStayItsOwn) {
  TempRoot root(TempRoot::Driver);
  ASSERT_TRUE(PlaceTestService());
  NotifySocket notify;
  ::setenv("NOTIFY_SOCKET", notify.Path().c_str(), 1);
  ::setenv("INVOCATION_ID", "0123456789abcdef", 1);
  ProgramProcess daemon(kManagerProgram, {});
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("INVOCATION_ID");
  ASSERT_EQ(daemon.ReadLine(), "ready");
  EXPECT_EQ(notify.Next(), "READY=1");
  SC_HANDLE service = InstallTestService(L"svcUnder", "normal");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  CloseServiceHandle(service);
  EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  // The service told nothing to systemd: the next notification is the daemon's own.
  EXPECT_EQ(notify.Next(), "STOPPING=1");
  EXPECT_TRUE(WaitForLogLine("svcUnder", "handler control=5 type=0x0 thread=dispatcher data=null"));
}

TEST_F(ScmDaemonTest, OneDaemonServesARoot) {
  ProgramProcess second(kManagerProgram, {});
  EXPECT_EQ(second.ReadLine(), "");
  EXPECT_EQ(second.Stop(0), 1);
}

// The device events the service's handler got so far, as "0x8000 <name>" lines.
std::vector<std::string> DeviceEvents(const std::string& service) {
  std::vector<std::string> events;
  for (const auto& line : ServiceLog(service)) {
    size_t type = line.find("control=11 type=");
    size_t name = line.find(" name=");
    if (type == std::string::npos || name == std::string::npos) continue;
    events.push_back(line.substr(type + 16, 6) + " " + line.substr(name + 6));
  }
  return events;
}

bool WaitForDeviceEvents(const std::string& service, size_t count) {
  for (int look = 0; look < 5000 && DeviceEvents(service).size() < count; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return DeviceEvents(service).size() == count;
}

TEST_F(ScmDaemonTest, DeviceArrivalAndRemovalOfASimulatedScannerReachTheService) {
  SC_HANDLE service = Install(L"svcDevices", "normal");
  ASSERT_NE(service, nullptr);
  StartRunning(service);
  ASSERT_TRUE(WaitForLogLine("svcDevices", "notification registered"));
  ProgramProcess simulator(kSimulatorProgram, {"--serial", "SCMTEST01"});
  ASSERT_EQ(simulator.ReadLine(), "ready SCMTEST01");
  ASSERT_TRUE(WaitForDeviceEvents("svcDevices", 1)) << "no arrival";
  // Unplugged and plugged in again through the simulator's control channel, then it ends.
  std::string output;
  EXPECT_EQ(RunProgram(kSimulatorControlProgram, {"--serial", "SCMTEST01", "unplug"}, output), 0) << output;
  ASSERT_TRUE(WaitForDeviceEvents("svcDevices", 2)) << "no removal on unplug";
  EXPECT_EQ(RunProgram(kSimulatorControlProgram, {"--serial", "SCMTEST01", "replug"}, output), 0) << output;
  ASSERT_TRUE(WaitForDeviceEvents("svcDevices", 3)) << "no arrival on replug";
  EXPECT_EQ(simulator.Stop(SIGTERM), 0);
  ASSERT_TRUE(WaitForDeviceEvents("svcDevices", 4)) << "no removal when the simulator ends";

  std::vector<std::string> events = DeviceEvents("svcDevices");
  const char* const types[] = {"0x8000", "0x8004", "0x8000", "0x8004"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].substr(0, 6), types[i]) << i;
    std::string name = events[i].substr(7);
    EXPECT_EQ(name.rfind("\\\\?\\usb#vid_", 0), 0u) << name;
    EXPECT_NE(name.find("#scmtest01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"), std::string::npos) << name;
  }
  // Each on the dispatcher thread, a device-interface record of the still-image class whose
  // size counts the record with the name and its terminator.
  for (const auto& line : ServiceLog("svcDevices")) {
    size_t at = line.find(" name=");
    if (line.find("control=11") == std::string::npos || at == std::string::npos) continue;
    size_t nameLength = line.size() - at - 6;
    std::string expected = "thread=dispatcher data=device size=" + std::to_string(28 + (nameLength + 1) * sizeof(wchar_t)) +
                           " devicetype=5 class={6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
    EXPECT_NE(line.find(expected), std::string::npos) << line;
  }
}

TEST_F(ScmDaemonTest, ADeviceEventWaitsUntilTheServiceHasStarted) {
  SC_HANDLE service = Install(L"svcSlow", "slow-start");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForLogLine("svcSlow", "notification registered"));
  ProgramProcess simulator(kSimulatorProgram, {"--serial", "SCMSLOW01"});
  ASSERT_EQ(simulator.ReadLine(), "ready SCMSLOW01");
  // Two answers later the daemon has seen the arrival (its loop has one thread).
  EXPECT_EQ(QueryStatus(service).dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_EQ(QueryStatus(service).dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  std::FILE* go = std::fopen((m_root.Path() + "/testsvc/svcSlow.go").c_str(), "w");
  ASSERT_NE(go, nullptr);
  std::fclose(go);
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ASSERT_TRUE(WaitForDeviceEvents("svcSlow", 1)) << "the arrival never came";
  EXPECT_EQ(DeviceEvents("svcSlow")[0].substr(0, 6), "0x8000");
  for (const auto& line : ServiceLog("svcSlow")) EXPECT_EQ(line.find("while starting"), std::string::npos) << line;
  EXPECT_EQ(simulator.Stop(SIGTERM), 0);
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitForState(service, SERVICE_STOPPED));
}

TEST_F(ScmDaemonTest, TheOperatorToolPrintsWhatTheDaemonAnswers) {
  SC_HANDLE service = Install(L"svcTool", "normal");
  ASSERT_NE(service, nullptr);
  ExpectToolAnswers({
      {{"query", "svcTool"}, 0, "STATE              : 1  STOPPED"},
      {{"config", "svcTool"}, 0, "BINARY_PATH_NAME   : \"C:\\Services\\lmn45testsvc.exe\" --mode normal"},
      {{"config", "svcTool"}, 0, "START_TYPE         : 3  DEMAND_START"},
      {{"start", "svcTool"}, 0, "SERVICE_NAME: svcTool"},
      {{"start", "svcTool"}, 1, "StartService failed: 1056 (the service is already running)"},
  });
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ExpectToolAnswers({
      {{"power", "suspend"}, 0, "power event 4 delivered to 1 services"},
      {{"power", "resume"}, 0, "power event 18 delivered to 1 services"},
      {{"session", "lock", "2"}, 0, "session change 7 of session 2 delivered to 1 services"},
      {{"session", "logon"}, 0, "session change 5 of session 1 delivered to 1 services"},
      {{"session", "console-connect", "4"}, 0, "session change 1 of session 4 delivered to 1 services"},
      {{"session", "unlock"}, 0, "session change 8 of session 4 delivered to 1 services"},
      {{"session", "console-disconnect"}, 0, "session change 2 of session 4 delivered to 1 services"},
      {{"session", "dance"}, 2, "session takes console-connect|console-disconnect|remote-connect|"
                                "remote-disconnect|logon|logoff|lock|unlock, not 'dance'"},
      {{"query", "svcNone"}, 1, "OpenService failed: 1060 (the service does not exist)"},
      {{"stop", "svcTool"}, 0, "SERVICE_NAME: svcTool"},
      {{"delete", "svcTool"}, 0, "deleted svcTool"},
      {{"frobnicate"}, 2, "lmn45sc: unknown command 'frobnicate'\nlmn45sc: 'lmn45sc --help' shows the usage"},
  });
  EXPECT_TRUE(WaitForLogLine("svcTool", "handler control=14 type=0x7 thread=dispatcher data=session size=8 id=2"));
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), WTS_NO_CONSOLE_SESSION);
}

TEST_F(ScmDaemonTest, ACallerWithoutRightsMayQueryAndNothingMore) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  // The other user must reach the daemon's socket in the root.
  ASSERT_EQ(::chmod(m_root.Path().c_str(), 0755), 0);
  std::string probe;
  if (RunProgram(kToolProgram, {"--help"}, probe, kNobody) != 0) {
    GTEST_SKIP() << "the build cannot be run by another user here: " << probe;
  }
  SC_HANDLE service = Install(L"svcGuarded", "normal");
  ASSERT_NE(service, nullptr);
  ExpectToolAnswers({{{"query", "svcGuarded"}, 0, "STATE              : 1  STOPPED"},
                     {{"config", "svcGuarded"}, 0, "DISPLAY_NAME       : svcGuarded"},
                     {{"start", "svcGuarded"}, 1, "OpenService failed: 5 (access denied)"},
                     {{"delete", "svcGuarded"}, 1, "OpenService failed: 5 (access denied)"},
                     {{"power", "suspend"}, 1, "power event failed: 5 (access denied)"},
                     {{"session", "lock"}, 1, "session change failed: 5 (access denied)"}},
                    kNobody);
  EXPECT_EQ(QueryStatus(service).dwCurrentState, SERVICE_STOPPED);
  // Root still may.
  StartRunning(service);
  ExpectToolAnswers({{{"stop", "svcGuarded"}, 1, "OpenService failed: 5 (access denied)"}}, kNobody);
  EXPECT_EQ(QueryStatus(service).dwCurrentState, SERVICE_RUNNING);
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(WaitForState(service, SERVICE_STOPPED));
}

// A guard against a daemon that holds up its clients, not a time the tests depend on.
constexpr int kAnswerBoundMs = 10000;

std::vector<uint8_t> QueryRequest(const std::wstring& name) {
  return WireWriter(ScmMessage::QueryStatus).String(name).Data();
}

// The next packet on the connection within the bound: its length, 0 at its end, -1 with errno
// on an error, -1 with ETIMEDOUT when none came.
ssize_t NextPacket(int fd, std::vector<uint8_t>& packet) {
  pollfd look{fd, POLLIN, 0};
  if (::poll(&look, 1, kAnswerBoundMs) != 1) {
    errno = ETIMEDOUT;
    return -1;
  }
  packet.resize(lmn45::platform::services::kScmMaxMessage);
  ssize_t got = ::recv(fd, packet.data(), packet.size(), 0);
  packet.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return got;
}

// The error of the reply to one request on a connection, or -1 when no reply came.
long AnswerOn(int fd, const std::vector<uint8_t>& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
  std::vector<uint8_t> reply;
  if (NextPacket(fd, reply) < 8) return -1;
  lmn45::platform::services::WireReader fields(reply.data(), reply.size());
  if (fields.U32() != static_cast<uint32_t>(ScmMessage::Reply)) return -1;
  return static_cast<long>(fields.U32());
}

// Connections of a test, closed at its end also when it fails early (so the daemon is let go).
struct OpenConnections {
  std::vector<int> fds;
  ~OpenConnections() {
    for (int fd : fds) ::close(fd);
  }
  int Add(int fd) {
    if (fd >= 0) fds.push_back(fd);
    return fd;
  }
};

// The same on a connection of its own.
long Answer(const std::vector<uint8_t>& request) {
  int fd = lmn45::platform::services::ConnectToManager();
  if (fd < 0) return -1;
  long error = AnswerOn(fd, request);
  ::close(fd);
  return error;
}

TEST_F(ScmDaemonTest, ClientsThatNeverReadOrStopShortDoNotHoldUpTheOthers) {
  ASSERT_NE(Install(L"svcBusy", "normal"), nullptr);
  const std::vector<uint8_t> query = QueryRequest(L"svcBusy");
  // One connects and never sends; one sends the start of a request and never reads.
  OpenConnections open;
  int silent = open.Add(lmn45::platform::services::ConnectToManager());
  int halfway = open.Add(lmn45::platform::services::ConnectToManager());
  ASSERT_GE(silent, 0);
  ASSERT_GE(halfway, 0);
  ASSERT_EQ(::send(halfway, query.data(), 6, MSG_NOSIGNAL), 6);
  // One asks again and again and never reads its replies.
  int flood = open.Add(lmn45::platform::services::ConnectToManager());
  ASSERT_GE(flood, 0);
  size_t asked = 0;
  bool dropped = false;
  while (!dropped && asked < 100000) {
    ssize_t sent = ::send(flood, query.data(), query.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(query.size())) {
      ++asked;
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      dropped = true;
      break;
    }
    // The daemon has not read its requests yet: meanwhile another client is answered.
    ASSERT_EQ(Answer(query), static_cast<long>(ERROR_SUCCESS)) << "a client was held up after " << asked << " requests";
    pollfd room{flood, POLLOUT, 0};
    ASSERT_EQ(::poll(&room, 1, kAnswerBoundMs), 1) << "the daemon stopped reading";
    if ((room.revents & (POLLHUP | POLLERR)) != 0) dropped = true;
  }
  EXPECT_TRUE(dropped) << "the connection that never reads was kept after " << asked << " requests";
  // It gets what the daemon had sent it (after the reset that the requests left unread
  // cause), then the end: fewer replies than it asked for.
  size_t replies = 0;
  std::vector<uint8_t> packet;
  ssize_t got;
  while ((got = NextPacket(flood, packet)) > 0 || (got < 0 && errno == ECONNRESET)) {
    if (got > 0) ++replies;
  }
  EXPECT_EQ(got, 0) << "the connection was not closed";
  EXPECT_LT(replies, asked);

  // The request cut short was answered as malformed; the others go on being served.
  ASSERT_GT(NextPacket(halfway, packet), 0);
  lmn45::platform::services::WireReader fields(packet.data(), packet.size());
  EXPECT_EQ(fields.U32(), static_cast<uint32_t>(ScmMessage::Reply));
  EXPECT_EQ(fields.U32(), 1783u);  // RPC_X_BAD_STUB_DATA
  ExpectToolAnswers({{{"query", "svcBusy"}, 0, "STATE              : 1  STOPPED"}});
}

int SystemConnectionLimit() {
  int limit = SOMAXCONN;
  if (FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
    if (std::fscanf(file, "%d", &limit) != 1) limit = SOMAXCONN;
    std::fclose(file);
  }
  return limit;
}

TEST_F(ScmDaemonTest, ClientsThatComeAllAtOnceAreAllTaken) {
  const int clients = std::min(200, SystemConnectionLimit());
  // While the daemon takes none, every connection waits for it; none is refused.
  ASSERT_EQ(::kill(m_daemon->Pid(), SIGSTOP), 0);
  OpenConnections waiting;
  int refused = 0;
  for (int i = 0; i < clients; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = lmn45::platform::services::ScmSocketPath();
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ++refused;
      ::close(fd);
      continue;
    }
    waiting.Add(fd);
  }
  ASSERT_EQ(::kill(m_daemon->Pid(), SIGCONT), 0);
  EXPECT_EQ(refused, 0) << "of " << clients;
  EXPECT_EQ(waiting.fds.size() + static_cast<size_t>(refused), static_cast<size_t>(clients));
  const std::vector<uint8_t> query = QueryRequest(L"svcNone");
  for (int fd : waiting.fds) EXPECT_EQ(AnswerOn(fd, query), static_cast<long>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// The descriptors a process has open now.
size_t OpenDescriptors(pid_t pid) {
  size_t count = 0;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

// Another user opens many connections at once and holds them: the daemon keeps only that
// user's share of them (it closes the others at once, well before any idle bound), its
// descriptors stay bounded, and root is answered meanwhile.
TEST_F(ScmDaemonTest, AnotherUserHoldsNoMoreThanItsShareOfConnections) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr int kAttempts = 600;  // beyond the share of one user (256)
  ASSERT_EQ(::chmod(m_root.Path().c_str(), 0755), 0);  // the other user reaches the socket
  int report[2];
  int hold[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(report[0]);
    ::close(hold[1]);
    gid_t group = 65534;
    if (::setgroups(1, &group) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      _exit(3);
    std::vector<int> fds;
    for (int i = 0; i < kAttempts; ++i) {
      int fd = lmn45::platform::services::ConnectToManager();
      if (fd >= 0) fds.push_back(fd);
    }
    // Those the daemon closes: looked at for 5 s at most (half its idle bound).
    std::vector<bool> closed(fds.size(), false);
    size_t closedCount = 0;
    for (int turn = 0; turn < 50 && fds.size() - closedCount > 256; ++turn) {
      for (size_t i = 0; i < fds.size(); ++i) {
        char byte;
        if (!closed[i] && ::recv(fds[i], &byte, 1, MSG_DONTWAIT) == 0) {
          closed[i] = true;
          ++closedCount;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string line = std::to_string(fds.size()) + " " + std::to_string(fds.size() - closedCount) + "\n";
    if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
    char end;
    [[maybe_unused]] ssize_t ended = ::read(hold[0], &end, 1);  // holds them until told
    _exit(0);
  }
  ASSERT_GT(other, 0);
  ::close(report[1]);
  ::close(hold[0]);
  FILE* reported = ::fdopen(report[0], "r");
  unsigned connected = 0;
  unsigned kept = 0;
  const bool read = std::fscanf(reported, "%u %u", &connected, &kept) == 2;
  const size_t descriptors = OpenDescriptors(m_daemon->Pid());
  const long answered = Answer(QueryRequest(L"svcNone"));
  ::close(hold[1]);
  std::fclose(reported);
  int status = 0;
  ::waitpid(other, &status, 0);
  ASSERT_TRUE(read) << "the other user's process ended with " << status;
  EXPECT_EQ(connected, static_cast<unsigned>(kAttempts)) << "every connection is made, and closed when refused";
  EXPECT_LE(kept, 256u);
  EXPECT_GE(kept, 200u) << "its share is kept";
  EXPECT_LT(descriptors, 256u + 64u);
  EXPECT_EQ(answered, static_cast<long>(ERROR_SERVICE_DOES_NOT_EXIST)) << "root is answered meanwhile";
}

// A daemon that ran out of descriptors waits for connections no longer than its pause, also
// when no connection of its own closes (the descriptors came back elsewhere).
TEST_F(ScmDaemonTest, ADaemonOutOfDescriptorsTakesConnectionsAgainWhenTheyAreBack) {
  const pid_t daemon = m_daemon->Pid();
  rlimit before{};
  ASSERT_EQ(::prlimit(daemon, RLIMIT_NOFILE, nullptr, &before), 0);
  rlimit none = before;
  // The next descriptor it opens is beyond the limit.
  none.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor(daemon));
  ASSERT_EQ(::prlimit(daemon, RLIMIT_NOFILE, &none, nullptr), 0);
  OpenConnections open;
  const int fd = open.Add(lmn45::platform::services::ConnectToManager());
  ASSERT_GE(fd, 0) << "the connection waits to be taken";
  const std::vector<uint8_t> query = QueryRequest(L"svcNone");
  ASSERT_EQ(::send(fd, query.data(), query.size(), MSG_NOSIGNAL), static_cast<ssize_t>(query.size()));
  // The daemon's accept fails meanwhile (no waiting: a daemon that did not try yet just takes
  // the connection later).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::prlimit(daemon, RLIMIT_NOFILE, &before, nullptr), 0);
  std::vector<uint8_t> reply;
  ASSERT_GE(NextPacket(fd, reply), 8) << "the waiting connection was never taken";
  lmn45::platform::services::WireReader fields(reply.data(), reply.size());
  EXPECT_EQ(fields.U32(), static_cast<uint32_t>(ScmMessage::Reply));
  EXPECT_EQ(fields.U32(), static_cast<uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
}

// What a child of another user (nobody) answers: the work's result, or 128 + the signal.
int AsNobody(const std::function<int()>& work) {
  const pid_t child = ForkChild(SIGKILL, 65534);
  if (child == 0) ::_exit(work());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 when a stream or packet socket at path takes a connection, else errno.
int ConnectError(const std::string& path, int type) {
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int error = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Root starts a simulator and the manager under umask 000 in a root that holds only the driver:
// the folders they make get their own modes all the same (every user may look in, only root
// writes), the simulator's sockets are root's alone, the manager's stays open to every user.
// Another user can make nothing in them and reach only the manager.
TEST(ScmUmaskTest, UnderALooseUmaskTheRootsFoldersAndSocketsKeepTheirModes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempRoot staged(TempRoot::Driver);
  ASSERT_EQ(::chmod(staged.Path().c_str(), 0755), 0);  // the root is reachable by every user
  const std::string root = staged.Path();
  // The simulator makes its folders first, the manager comes after.
  const mode_t before = ::umask(0);
  ProgramProcess simulator(kSimulatorProgram, {"--serial", "UMASK01"});
  const std::string simulatorReady = simulator.ReadLine();
  ProgramProcess manager(kManagerProgram, {});
  ::umask(before);
  ASSERT_EQ(simulatorReady, "ready UMASK01");
  ASSERT_EQ(manager.ReadLine(), "ready");
  const struct {
    std::string path;
    mode_t mode;
  } expected[] = {
      {root + "/usb", S_IFDIR | 0755},
      {root + "/sim", S_IFDIR | 0755},
      {root + "/scm", S_IFDIR | 0755},
      {root + "/scm/scm.lock", S_IFREG | 0600},
      {root + "/scm/running", S_IFREG | 0644},
      {root + "/pnp.lock", S_IFREG | 0600},
      {root + "/registry.db", S_IFREG | 0644},
      {root + "/usb/UMASK01.lock", S_IFREG | 0644},
      {root + "/usb/UMASK01.serve", S_IFREG | 0600},
      {root + "/usb/UMASK01.sock", S_IFSOCK | 0600},
      {root + "/sim/UMASK01.control", S_IFSOCK | 0600},
      {lmn45::platform::services::ScmSocketPath(), S_IFSOCK | 0666},
  };
  for (const auto& e : expected) {
    struct stat status {};
    ASSERT_EQ(::lstat(e.path.c_str(), &status), 0) << e.path;
    EXPECT_EQ(status.st_mode, e.mode) << e.path << std::oct << " is " << status.st_mode;
    EXPECT_EQ(status.st_uid, 0u) << e.path;
  }
  for (const char* folder : {"", "/usb", "/sim", "/scm"}) {
    const std::string planted = root + folder + "/planted";
    EXPECT_EQ(AsNobody([&] { return ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) < 0 ? errno : 0; }), EACCES)
        << planted;
  }
  EXPECT_EQ(AsNobody([&] { return ::rename((root + "/usb/UMASK01.lock").c_str(), (root + "/moved").c_str()) == 0 ? 0 : errno; }),
            EACCES);
  EXPECT_EQ(AsNobody([&] { return ConnectError(root + "/usb/UMASK01.sock", SOCK_STREAM); }), EACCES);
  EXPECT_EQ(AsNobody([&] { return ConnectError(root + "/sim/UMASK01.control", SOCK_SEQPACKET); }), EACCES);
  EXPECT_EQ(AsNobody([&] { return ConnectError(lmn45::platform::services::ScmSocketPath(), SOCK_SEQPACKET); }), 0);
  EXPECT_EQ(simulator.Stop(SIGTERM), 0);
  EXPECT_EQ(manager.Stop(SIGTERM), 0);
}

}  // namespace
