// lmn45scm as a process of its own: killed and restarted under a running service, one daemon
// per root, device arrivals and removals of a simulated scanner reaching a service, the
// operator tool lmn45sc, and the rights of a caller that is neither root nor the root's owner.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/services/Services.h"
#include "platform/services/tests/ServiceTestSupport.h"
#include "platform/session/Session.h"
#include "platform/testing/TempRoot.h"

using namespace lmn45::testing;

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

  TempRoot m_root;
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
  TempRoot root;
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

}  // namespace
