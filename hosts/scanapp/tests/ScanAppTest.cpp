// The scanning application's events: their names, the program that creates them and prints what
// another process sets, and the profile fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/scanapp/ScanAppEvents.h"
#include "hosts/scanapp/testing/ProfileFixtures.h"
#include "platform/base/Utf.h"
#include "platform/registry/Registry.h"
#include "platform/security/Sid.h"
#include "platform/security/Token.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"
#include "platform/com/Com.h"
#include "platform/services/Services.h"
#include "sim/model/ModelState.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "sim/daemon/testing/DaemonProcess.h"

namespace lmn45::outside::scanapp {
namespace {

const std::wstring kDevice = L"Kestrelon Lumerin N45";
// Written out in full instead of built from kScanAppClsidText, so that a changed class id or
// prefix fails the tests.
const std::wstring kPrefix = L"Global\\{63BCC72B-5320-4D12-9396-C1590E197874}!Kestrelon Lumerin N45!";

TEST(ScanAppEventsTest, NamesOfTheEvents) {
  struct Case {
    std::wstring name;
    std::wstring expected;
  };
  const Case cases[] = {
      {FunctionEventName(kDevice, Button::Duplex, 3), kPrefix + L"DUPLEX:F3!11"},
      {FunctionEventName(kDevice, Button::Simplex, 3), kPrefix + L"SIMPLEX:F3!2"},
      {FunctionEventName(kDevice, Button::Simplex, 1), kPrefix + L"SIMPLEX:F1!0"},
      {FunctionEventName(kDevice, Button::Duplex, 9), kPrefix + L"DUPLEX:F9!17"},
      {ConfigureEventName(kDevice), kPrefix + L"Configure"},
      {LcdProfilesUpdateEventName(kDevice), L"Global\\LCDProfilesUpdate Kestrelon Lumerin N45"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
  std::vector<std::wstring> all = ButtonEventNames(kDevice);
  // Nine simplex, nine duplex and one configure event make 19; the simplex ones take indexes 0 to
  // 8, so duplex F1 stands at 9.
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all.front(), kPrefix + L"SIMPLEX:F1!0");
  EXPECT_EQ(all[9], kPrefix + L"DUPLEX:F1!9");
  EXPECT_EQ(all.back(), kPrefix + L"Configure");
}

// Splits at newlines and drops them; a last line without a newline still counts, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Sets a named event as the service does: opened for EVENT_MODIFY_STATE only.
DWORD SetNamed(const std::wstring& name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (event == nullptr) return GetLastError();
  BOOL ok = SetEvent(event);
  // Read before CloseHandle, which could change the thread's last error.
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(event);
  return error;
}

// Three different events are set for --count 3. They are auto-reset events, which hold one signal
// at most, so setting the same one twice in a row could count as one and leave the program
// waiting.
TEST(ScanAppProgramTest, PrintsEachEventThatAnotherProcessSets) {
  testing::TempRoot root;
  testing::TestProcess app("hosts/scanapp/lmn45scanapp", {"--count", "3", platform::ToUtf8(kDevice)});
  ASSERT_TRUE(app.Started());
  // The program prints this after it has created its events; opening one of them earlier could
  // fail with ERROR_FILE_NOT_FOUND.
  ASSERT_EQ(app.FirstLine(), "ready");
  const std::wstring set[] = {FunctionEventName(kDevice, Button::Duplex, 3),
                              FunctionEventName(kDevice, Button::Simplex, 3), ConfigureEventName(kDevice)};
  for (const std::wstring& name : set) EXPECT_EQ(SetNamed(name), 0u) << platform::ToUtf8(name);
  // Another device's events are not there: the service skips them.
  EXPECT_EQ(SetNamed(FunctionEventName(L"Other Scanner", Button::Duplex, 3)), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // No signal is needed to end it: after the third event the program leaves its loop and returns
  // 0.
  ASSERT_EQ(app.Stop(0), 0) << app.Err();
  std::vector<std::string> lines = Lines(app.Out());
  // Both sides are sorted because the order of printing is not fixed: when several events are set
  // at once, the wait reports the one with the lowest index first, so simplex F3 can come before
  // duplex F3 although it was set later.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const std::wstring& name : set) expected.push_back(platform::ToUtf8(name));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(ScanAppProgramTest, ProfileUpdateEventIsSetOnceWhenAsked) {
  for (bool updated : {false, true}) {
    SCOPED_TRACE(updated ? "--profiles-updated" : "no update");
    testing::TempRoot root;
    std::vector<std::string> args = {platform::ToUtf8(kDevice)};
    if (updated) args.insert(args.begin(), "--profiles-updated");
    testing::TestProcess app("hosts/scanapp/lmn45scanapp", args);
    ASSERT_EQ(app.FirstLine(), "ready");
    // Waiting on the event needs SYNCHRONIZE access, which EVENT_MODIFY_STATE alone does not give.
    // The program itself never waits on this event, so its signal is still there for the test to
    // take.
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, LcdProfilesUpdateEventName(kDevice).c_str());
    ASSERT_NE(event, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(event, 0), updated ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // taken by the first test
    CloseHandle(event);
    // Without --count the program waits for events until a signal ends it.
    app.Stop(SIGTERM);
  }
}

TEST(ScanAppProgramTest, WritesTheUsersProfileKeysWhenAsked) {
  testing::TempRoot root;
  // The profile file is read before any event is created, so the bad path ends the program with 1
  // and it does not wait for the one event of --count.
  testing::ProgramRun run = testing::RunProgram(
      "hosts/scanapp/lmn45scanapp", {"--count", "1", "--profiles", "/nonexistent/profiles.reg", "Scanner"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("cannot read /nonexistent/profiles.reg"), std::string::npos) << run.err;

  testing::TestProcess app("hosts/scanapp/lmn45scanapp",
                           {"--profiles", ProfileFixturePath("ConsoleUserProfiles.reg"), platform::ToUtf8(kDevice)});
  // The keys are written before this line is printed, so the registry can be read from here on.
  ASSERT_EQ(app.FirstLine(), "ready");
  // The program puts the SID of its own token's user into the fixture; the test looks under the
  // SID of its own, as it starts the program under the same user.
  security::SidBytes user = security::TokenUserSid();
  const std::wstring key = security::SidText(user.data()) + L"\\Control Panel\\International";
  wchar_t locale[32] = {};
  DWORD size = sizeof(locale);
  EXPECT_EQ(RegGetValueW(HKEY_USERS, key.c_str(), L"Locale", RRF_RT_REG_SZ, nullptr, locale, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(locale), L"00000409");
  app.Stop(SIGTERM);
}

// Wrong command lines exit with 2 and a two-line message, compared in full. With "X --count" the
// option is the last word, so the value checked is the null pointer that ends argv. --help returns
// while the words are still being parsed, before the missing FriendlyName could be reported.
TEST(ScanAppProgramTest, NamesWhatIsWrongAndPrintsItsUsageOnRequest) {
  const std::string hint = "lmn45scanapp: 'lmn45scanapp --help' shows the usage\n";
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{"--count", "0", "X"}, 2, "lmn45scanapp: --count takes a number from 1, not '0'\n" + hint},
      {{}, 2, "lmn45scanapp: the device's FriendlyName is missing\n" + hint},
      {{"--bogus", "X"}, 2, "lmn45scanapp: unknown option '--bogus'\n" + hint},
      {{"X", "Y"}, 2, "lmn45scanapp: unexpected word 'Y' after the FriendlyName 'X'\n" + hint},
      {{"X", "--count"}, 2, "lmn45scanapp: --count needs a value\n" + hint},
      {{"--help"}, 0, ""},
  };
  for (const auto& c : cases) {
    testing::ProgramRun run = testing::RunProgram("hosts/scanapp/lmn45scanapp", c.args);
    EXPECT_EQ(run.exit, c.exit) << c.err;
    EXPECT_EQ(run.err, c.err);
    // The usage goes to standard output, which is why the expected error text of this case is
    // empty.
    if (c.exit == 0) {
      EXPECT_EQ(run.out.rfind("usage: lmn45scanapp", 0), 0u) << run.out;
    }
  }
}

// Reads a string value below HKEY_USERS. Every failure gives "<missing>", be it an absent key, an
// absent value, another type or a text too long for the buffer, so a case can expect absence like
// any other text.
std::wstring Read(const std::wstring& key, const wchar_t* value) {
  wchar_t buffer[512] = {};
  // The size is in bytes, not characters.
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_USERS, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return buffer;
}

// Each case loads its files in order and reads one value. Order matters for the locale files:
// loaded second, LocaleChinesePrc.reg turns Locale from 00000409 into 00000804.
TEST(ProfileFixturesTest, FixturesLoadForTheUsersSid) {
  const std::wstring sid = L"S-1-5-21-100-200-300-1001";
  const std::wstring international = sid + L"\\Control Panel\\International";
  const std::wstring profiles = sid + L"\\Software\\Kestrelon\\Clickwell 4.0\\Kestrelon Lumerin N45";
  struct Case {
    std::vector<std::string> files;
    std::wstring key;
    const wchar_t* value;
    std::wstring expected;
  };
  const Case cases[] = {
      {{"ConsoleUserProfiles.reg"}, international, L"Locale", L"00000409"},
      {{"ConsoleUserProfiles.reg"}, profiles + L"\\EventProfiles\\Profile01", L"ScanConfig", L"Config01"},
      {{"ConsoleUserProfiles.reg"}, profiles + L"\\ScanProfiles\\Config01", L"Name", L"Colour 300 dpi"},
      {{"ConsoleUserProfiles.reg"}, profiles + L"\\EventProfiles\\Profile05", L"Name", L"<missing>"},
      {{"ConsoleUserProfiles.reg"}, profiles + L"\\EventProfiles\\Profile12", L"Name", L"Twelfth"},
      {{"ConsoleUserProfiles.reg", "LocaleChinesePrc.reg"}, international, L"Locale", L"00000804"},
      {{"ConsoleUserProfiles.reg", "LocaleChineseHongKong.reg"}, international, L"Locale", L"00000C04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.key));
    // A new root for each case, so that keys loaded by one case cannot satisfy the next.
    testing::TempRoot root;
    for (const std::string& file : c.files) {
      std::wstring error;
      ASSERT_TRUE(LoadProfileFixture(file, sid, &error)) << file << ": " << platform::ToUtf8(error);
    }
    EXPECT_EQ(Read(c.key, c.value), c.expected);
  }
  testing::TempRoot root;
  ASSERT_TRUE(LoadProfileFixture("ConsoleUserProfiles.reg", sid));
  ASSERT_TRUE(LoadProfileFixture("LongProfileName.reg", sid));
  // The 260 characters and their terminator take 261 of the 512 places in the buffer of Read, so
  // the size shows the stored length and no cut.
  EXPECT_EQ(Read(profiles + L"\\EventProfiles\\Profile00", L"Name").size(), 260u);
  // Called without an error pointer, which LoadProfileFile allows: it fills in the reason only
  // when the pointer is not null.
  EXPECT_FALSE(LoadProfileFixture("NoSuchFixture.reg", sid));
}


// The text the simulated scanner keeps under an LCD string id, from its state file.
std::wstring DeviceLcdText(const std::wstring& serial, WORD id) {
  sim::ModelPersistentState state;
  std::string problem;
  // A state that does not load and an id without a record both give an empty text, so a caller can
  // poll until the text appears.
  if (sim::LoadState(sim::DefaultStatePath(serial), state, problem) != sim::StateLoad::Loaded) return L"";
  auto it = state.lcdRecords.find(id);
  if (it == state.lcdRecords.end()) return L"";
  std::wstring text;
  // Byte 3 holds the length of the text in bytes and the text starts at byte 6, two bytes per
  // character with the high byte first. "Scan to PDF" has 11 characters, so the length is 22 and
  // the index runs from 6 to 26.
  for (size_t at = 6; at + 1 < 6u + it->second[3]; at += 2)
    text += static_cast<wchar_t>((it->second[at] << 8) | it->second[at + 1]);
  return text;
}

// The whole stack: the service control manager installs and starts the arriving scanner's HAL
// service, whose button worker turns a press at the scanner into the application's event and
// shows the console user's profiles (the user asked of the session launcher) on the LCD.
TEST(ScanAppStackTest, ADuplexPressAtTheScannerReachesTheApplication) {
  testing::TempRoot root(testing::TempRoot::Staged);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  // The launcher is registered before the manager starts, so the HAL service can find it when it
  // asks for the console user.
  ASSERT_EQ(sessionlauncher::RegisterLauncher(), S_OK);
  CoUninitialize();
  testing::ProgramProcess manager("platform/services/lmn45scm", {});
  ASSERT_EQ(manager.ReadLine(), "ready");
  testing::ProgramProcess simulator("sim/daemon/lmn45sim", {"--serial", "STACK1"});
  ASSERT_EQ(simulator.ReadLine(), "ready STACK1");
  bool running = false;
  // The simulator's "ready" does not mean that the service runs, so its state is polled, with up
  // to 3000 pauses of 10 ms, about 30 seconds. A service that is not installed yet opens as null
  // and counts as not running.
  for (int turn = 0; turn < 3000 && !running; ++turn) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = scm ? OpenServiceW(scm, L"lmn45halsvc_0000_0", SERVICE_QUERY_STATUS) : nullptr;
    running = service && testing::QueryStatus(service).dwCurrentState == SERVICE_RUNNING;
    if (service) CloseServiceHandle(service);
    if (scm) CloseServiceHandle(scm);
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(running) << "the scanner's service did not start";
  // By its "ready" this program has written the profiles, created the button events and set the
  // update event, so the press below finds an event to set.
  testing::ProgramProcess app("hosts/scanapp/lmn45scanapp",
                              {"--count", "1", "--profiles", ProfileFixturePath("ConsoleUserProfiles.reg"),
                               "--profiles-updated", platform::ToUtf8(kDevice)});
  ASSERT_EQ(app.ReadLine(), "ready");
  std::string said;
  ASSERT_EQ(testing::RunProgram("tools/simctl/lmn45simctl", {"--serial", "STACK1", "press", "duplex", "3"}, said), 0)
      << said;
  EXPECT_EQ(app.ReadLine(), platform::ToUtf8(kPrefix + L"DUPLEX:F3!11"));
  EXPECT_EQ(app.Stop(0), 0);
  // The profiles reach the LCD independently of the button event, so the simulator's state file is
  // polled in the same way.
  bool shown = false;
  for (int turn = 0; turn < 3000 && !shown; ++turn) {
    shown = DeviceLcdText(L"STACK1", 4001) == L"Scan to PDF";
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown) << "the profiles did not reach the scanner's LCD";
  // ProfileFixturesTest reads the same text as the Name of ScanProfiles\Config01, so it comes from
  // the loaded fixture.
  EXPECT_EQ(DeviceLcdText(L"STACK1", 4101), L"Colour 300 dpi");
  simulator.Stop(SIGTERM);
  EXPECT_EQ(manager.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace lmn45::outside::scanapp
