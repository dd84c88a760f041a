// The installer log, the state and start-type texts, the session moniker prefix and the
// creation of the session launcher through it, and StopService against the service control
// manager in the test's process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "halsvc/ServiceUtilities.h"
#include "interfaces/IZELHAL.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"
#include "platform/com/Com.h"
#include "platform/com/Moniker.h"
#include "platform/security/Sid.h"
#include "platform/security/Token.h"
#include "platform/clock/Clock.h"
#include "platform/fs/WinPath.h"
#include "platform/services/Services.h"
#include "platform/services/manager/ServiceControlManager.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Thread.h"

namespace lmn45::halsvc {
namespace {

// Callers have a TempRoot in place before they call this: the logger test declares one first, and
// StopServiceTest holds one as a member.
std::string HostLogPath() {
  std::string path;
  lmn45::platform::fs::WindowsToHostPath(kInstallerLogPath, path);
  return path;
}

// Opened in binary mode, so the \r\n line ends that the tests search for arrive unchanged. A file
// that cannot be opened gives an empty string, so a missing log shows up as a failed search and
// not as an error of its own.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(InstallerLogTest, ThePrefixCarriesDateTimeZeroMillisecondsAndTheIds) {
  struct Case {
    bool withTime;
    SYSTEMTIME time;
    DWORD pid, tid;
    const wchar_t* expected;
  };
  // SYSTEMTIME puts the day of the week between month and day: in {2026, 12, 3, 16, 1, 2, 3, 999}
  // the 3 is the weekday and 16 the day, which gives 2026/12/16 01:02:03. The 999 milliseconds
  // still print as 000. Ids are padded to eight upper-case hex digits, so 0xABCDEF becomes
  // 00ABCDEF.
  const Case cases[] = {
      {true, {2026, 12, 3, 16, 1, 2, 3, 999}, 0x1234, 0xABCDEF, L"2026/12/16 01:02:03:000 PID:00001234 TID:00ABCDEF "},
      {true, {1999, 1, 5, 9, 23, 59, 59, 1}, 1, 2, L"1999/01/09 23:59:59:000 PID:00000001 TID:00000002 "},
      {false, {}, 7, 8, L"0/00/00 00:00:00:000 PID:00000007 TID:00000008 "},
  };
  // A null time stands for "no time given": its fields print as zeros, and the year, which is not
  // padded, as a single 0.
  for (const Case& c : cases) EXPECT_EQ(InstallerLogPrefix(c.withTime ? &c.time : nullptr, c.pid, c.tid), c.expected);
}

TEST(InstallerLogTest, LinesAreAppendedOnlyToARegularFileReachedWithoutALink) {
  lmn45::testing::TempRoot root;
  std::string path = HostLogPath();
  // No folder: nothing is made.
  AppendInstallerLog(L"dropped %d", 1);
  // The parent folder is checked, not just the file, so a logger that created the folder and then
  // failed to open the file would be caught too.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  AppendInstallerLog(L"Attempt to stop service %s", L"svc");
  AppendInstallerLog(L"second %i", 2);
  std::string text = ReadAll(path);
  // The id is formatted apart from InstallerLogPrefix, so the check below does not rely on the
  // function that wrote the line.
  std::string pid = [] {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "PID:%08X", static_cast<unsigned>(GetCurrentProcessId()));
    return std::string(buffer);
  }();
  // The leading ":000 " ties the process id to the fixed milliseconds before it. The thread id's
  // value is left open.
  EXPECT_NE(text.find(":000 " + pid + " TID:"), std::string::npos) << text;
  EXPECT_NE(text.find(" Attempt to stop service svc\r\n"), std::string::npos) << text;
  size_t second = text.find(" second 2\r\n");
  ASSERT_NE(second, std::string::npos) << text;
  // The second line must end exactly where the file ends. With the first line found as well, this
  // shows that the second call appended without overwriting and that nothing trails the last \r\n.
  EXPECT_EQ(second + std::string(" second 2\r\n").size(), text.size());

  // A link in its place (to a file of someone else's) is not followed.
  std::filesystem::remove(path);
  std::string victim = root.Path() + "/victim";
  std::ofstream(victim) << "kept";
  // The link has a valid, writable target, so an ordinary open for appending would succeed and
  // change "kept". The text stays as it was only if the logger declines the link itself.
  std::filesystem::create_symlink(victim, path);
  AppendInstallerLog(L"through a link");
  EXPECT_EQ(ReadAll(victim), "kept");
  // Nor is anything but a regular file written.
  std::filesystem::remove(path);
  // Nobody reads this pipe, and a blocking open for writing would wait for a reader, so the
  // logger's return is part of what is tested. The remove before it took away the link and not the
  // file it points to.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  AppendInstallerLog(L"into a pipe");
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(ServiceTextTest, StatesAndStartTypes) {
  // States count from 1, so both 0 and 8 lie just outside the known range. An unknown value keeps
  // its number in the text, after "Undefine".
  const std::pair<DWORD, const wchar_t*> states[] = {
      {1, L"SERVICE_STOPPED 00000001"},         {2, L"SERVICE_START_PENDING 00000002"},
      {3, L"SERVICE_STOP_PENDING 00000003"},    {4, L"SERVICE_RUNNING 00000004"},
      {5, L"SERVICE_CONTINUE_PENDING 00000005"}, {6, L"SERVICE_PAUSE_PENDING 00000006"},
      {7, L"SERVICE_PAUSED 00000007"},          {0, L"Undefine 00000000"},
      {8, L"Undefine 00000008"},
  };
  for (const auto& [state, text] : states) EXPECT_EQ(ServiceStateText(state), text);
  // Unlike the states, start types count from 0, so 0 is a valid entry here and 5 is the first
  // unknown one. 0xFFFFFFFF shows that the value prints as unsigned with all eight digits.
  const std::pair<DWORD, const wchar_t*> starts[] = {
      {0, L"SERVICE_BOOT_START 00000000"},   {1, L"SERVICE_SYSTEM_START 00000001"},
      {2, L"SERVICE_AUTO_START 00000002"},   {3, L"SERVICE_DEMAND_START 00000003"},
      {4, L"SERVICE_DISABLED 00000004"},     {5, L"Undefine 00000005"},
      {0xFFFFFFFF, L"Undefine FFFFFFFF"},
  };
  for (const auto& [type, text] : starts) EXPECT_EQ(StartTypeText(type), text);
}

TEST(ServiceTextTest, SessionMonikerPrefixByVersion) {
  struct Case {
    bool known;
    DWORD major, minor;
    const wchar_t* prefix;
  };
  // The change comes between 5.0 and 5.1, so the minor version counts as well as the major. When
  // the version is not known the numbers are ignored: 4.0 with known false gets the Console
  // prefix, though a known 4.0 gets Session:0.
  const Case cases[] = {
      {true, 4, 0, L"Session:0!clsid:"},       {true, 5, 0, L"Session:0!clsid:"},
      {true, 5, 1, L"Session:Console!clsid:"}, {true, 10, 0, L"Session:Console!clsid:"},
      {false, 4, 0, L"Session:Console!clsid:"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleSessionMonikerPrefix(c.known, c.major, c.minor), c.prefix);
}

// The maker's session launcher, a local server of its own, made through the session moniker.
class ConsoleSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  // As a member, the root is made before SetUp starts COM and goes after TearDown has ended it.
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
};

TEST_F(ConsoleSessionTest, TheLauncherIsMadeInTheConsoleSessionThroughEitherPrefix) {
  // Registration has to come before the first creation; without it the binding ends in
  // REGDB_E_CLASSNOTREG, as the next test shows.
  ASSERT_EQ(lmn45::outside::sessionlauncher::RegisterLauncher(), S_OK);
  IKesSessionLauncher* launcher = nullptr;
  ASSERT_EQ(CreateInConsoleSession(CLSID_KesSessionLauncher, IID_IKesSessionLauncher,
                                   reinterpret_cast<void**>(&launcher)),
            S_OK);
  // The launcher runs in the console session, the test's own: it answers the test's user.
  IKesSessionValues* values = nullptr;
  ASSERT_EQ(launcher->QueryInterface(IID_IKesSessionValues, reinterpret_cast<void**>(&values)), S_OK);
  BSTR name = SysAllocString(L"UserSID");
  BSTR sid = nullptr;
  EXPECT_EQ(values->raw_GetValue(name, &sid), S_OK);
  lmn45::security::SidBytes user = lmn45::security::TokenUserSid();
  // A null BSTR is turned into empty text, so a failed raw_GetValue is reported as a mismatch and
  // does not crash the comparison.
  EXPECT_EQ(sid ? std::wstring(sid, SysStringLen(sid)) : std::wstring(), lmn45::security::SidText(user.data()));
  SysFreeString(sid);
  SysFreeString(name);
  values->Release();

  // While this object keeps the launcher running, every name reaches the same server.
  struct Case {
    const wchar_t* prefix;
    IID iid;
    HRESULT result;
  };
  // The rows separate three kinds of failure: a well-formed name of a session that does not exist,
  // a name that does not parse, and a good name whose object lacks the interface asked for.
  const Case cases[] = {
      {L"Session:Console!clsid:", IID_IKesSessionLauncher, S_OK},
      {L"Session:0!clsid:", IID_IKesSessionLauncher, S_OK},  // the older systems' name of the console
      {L"Session:7!clsid:", IID_IKesSessionLauncher, MK_E_UNAVAILABLE},  // no such session here
      {L"Console!clsid:", IID_IKesSessionLauncher, MK_E_SYNTAX},
      {L"Session:Console!clsid:", IID_IZELHAL, E_NOINTERFACE},  // the launcher's answer passes through
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix, c.prefix + std::wcslen(c.prefix)));
    IUnknown* object = nullptr;
    EXPECT_EQ(CreateThroughSessionMoniker(c.prefix, CLSID_KesSessionLauncher, c.iid, reinterpret_cast<void**>(&object)),
              c.result);
    // The out pointer must agree with the result: set on S_OK and still null after a failure, so a
    // caller may test either one.
    EXPECT_EQ(object != nullptr, c.result == S_OK);
    if (object) object->Release();
  }
  // Released after the loop, since this reference is what keeps the launcher running while the
  // cases bind to it.
  launcher->Release();
}

// gtest builds a new fixture, and with it a new TempRoot, for each test, so the registration made
// in the test above is not expected here.
TEST_F(ConsoleSessionTest, AnUnregisteredLauncherFailsAtTheBinding) {
  IUnknown* object = nullptr;
  EXPECT_EQ(CreateInConsoleSession(CLSID_KesSessionLauncher, IID_IKesSessionLauncher, reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

class StopServiceTest : public ::testing::Test {
 protected:
  // The logger writes nothing when its folder is missing, and the tests below read their evidence
  // from the log.
  void SetUp() override {
    std::filesystem::create_directories(std::filesystem::path(HostLogPath()).parent_path());
  }
  lmn45::testing::TempRoot m_root;
};

TEST_F(StopServiceTest, ANameWithoutAServicesKeyIsNotInstalledAndOpensNoManager) {
  EXPECT_FALSE(IsServiceInstalled(L"nosuchsvc"));
  EXPECT_FALSE(StopService(L"nosuchsvc"));
  std::string text = ReadAll(HostLogPath());
  EXPECT_NE(text.find("Attempt to stop service nosuchsvc\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("The service nosuchsvc is not installed\r\n"), std::string::npos) << text;
  // Text that is absent proves something only if the log was written at all, which the two checks
  // above establish.
  EXPECT_EQ(text.find("service manager"), std::string::npos) << text;
}

TEST_F(StopServiceTest, AServiceThatIgnoresStopIsKilledAfter15SecondsOfTheClock) {
  ASSERT_TRUE(lmn45::testing::PlaceTestService());
  std::string error;
  // The manager has to run before the test service is installed and started through it, and it
  // stays alive to the end of the test.
  auto manager = lmn45::platform::services::ServiceControlManager::Start(&error);
  ASSERT_NE(manager, nullptr) << error;
  SC_HANDLE service = lmn45::testing::InstallTestService(L"svcStubborn", "ignore-stop");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  // StartServiceW returns once the start is accepted, so the test waits for SERVICE_RUNNING before
  // it reads the process id.
  ASSERT_TRUE(lmn45::testing::WaitForState(service, SERVICE_RUNNING));
  pid_t pid = static_cast<pid_t>(lmn45::testing::QueryStatus(service).dwProcessId);
  EXPECT_TRUE(IsServiceInstalled(L"svcStubborn"));
  bool stopped = false;
  {
    // The block limits the manual clock to StopService, whose 15 seconds then pass on that clock.
    // It is gone before WaitForState is called again below.
    lmn45::platform::clock::ManualClock clock;
    stopped = StopService(L"svcStubborn");
  }
  std::string text = ReadAll(HostLogPath());
  EXPECT_NE(text.find("StopService svcStubborn  TimeOut\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("KillTheProcess Terminate Process successful.\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ServiceType: SERVICE_DEMAND_START 00000003"), std::string::npos) << text;
  // The result tells whether the service was seen to reach SERVICE_STOPPED, not whether its
  // process is gone, so a successful kill still returns false.
  EXPECT_FALSE(stopped) << "it had not reached SERVICE_STOPPED when it was killed";
  // The manager records the end of the killed process in its own time, so the state is waited for
  // and not read once.
  ASSERT_TRUE(lmn45::testing::WaitForState(service, SERVICE_STOPPED));
  EXPECT_FALSE(lmn45::testing::ProcessAlive(pid));
  CloseServiceHandle(service);
}

}  // namespace
}  // namespace lmn45::halsvc
