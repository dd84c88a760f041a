// The HAL wrapper against the fake in-process HAL: the device-key walk, the binding with its
// retries, the versions and their direction, the partner-model rule and the firmware write.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/log/testing/FakeLog.h"
#include "fwupdate/HALWrapper.h"
#include "fwupdate/tests/FwTestSetup.h"
#include "platform/clock/Clock.h"

namespace lmn45::fwupdate::testing {
namespace {

using lmn45::testing::FakeLog;
using lmn45::testing::PublishedLog;

// The search is for a substring and minds letter case, so a test names just the telling part of a
// line and ignores what the logger puts around it.
bool Logged(const FakeLog& log, const std::wstring& text) {
  for (const auto& line : log.lines)
    if (line.text.find(text) != std::wstring::npos) return true;
  return false;
}

class Wrapper : public FwTest {
 protected:
  void SetUp() override {
    FwTest::SetUp();
    m_log.SetFlags(L"CHALWrapper", 7);
    m_log.SetFlags(L"CHALWrapper.Data", 7);
  }
  FakeLog m_log;
  // This takes the address of m_log and so must stay declared after it: members are built in order
  // and destroyed in reverse, which keeps the log alive for as long as it is published.
  PublishedLog m_published{&m_log};
};

// Each case runs Initialize in a staged root of its own and checks the whole outcome: the result,
// the number of binding calls, the time spent pausing, the log and the text for the user. The
// first case shows that the symbolic name is matched with its letter case, so the binding is never
// tried.
TEST_F(Wrapper, InitializeFindsTheKeyBindsAndRetries) {
  const struct {
    const char* name;
    std::wstring symbolicName;
    bool register32;
    // The answers are used up call by call, and the last one serves all calls after it: the single
    // AA of the busy case answers all 11. An empty list marks a case that fails before the first
    // binding call.
    std::vector<std::wstring> answers14;
    bool result;
    // The binding gives up after 11 failed calls, whether the scanner was busy or failing. With a
    // success on the fifth call it stops at 5.
    int calls14;
    // A failing answer costs a pause of 1000 ms and a busy one (AA) costs none. Eleven failures
    // make 11000 ms; the last case has three failures and one busy answer before its success,
    // hence 3000 ms.
    ULONGLONG pausedMs;
    std::wstring logged;
    std::wstring failure;  // what the user is told
  } cases[] = {
      {"letter case differs", L"\\\\?\\USB#vid_2f45&pid_0145#SIM0001#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", true, {},
       false, 0, 0, L"Cannot find the scanner in registry",
       L"no scanner's device key has the symbolic name "
       L"'\\\\?\\USB#vid_2f45&pid_0145#SIM0001#{6bdd1fc6-810f-11d0-bec7-08002be2092f}' (the installed scanners': '" +
           std::wstring(kSymbolicName) + L"')"},
      {"class not registered for 32 bits", kSymbolicName, false, {}, false, 0, 0, L"CoCreateInstance failed",
       L"the in-process HAL " + std::wstring(kFakeHalClassText) + L" is not registered for 32-bit processes"},
      {"busy on every call", kSymbolicName, true, {L"AA"}, false, 11, 0, L"SendHALControl failed. Error = 0x000000AA",
       L"the HAL service " + std::wstring(kHalClsid) + L" did not open the scanner: it is in use (170)"},
      {"failing on every call", kSymbolicName, true, {L"80004005 <Result><ErrorCode>1</ErrorCode></Result>"}, false, 11,
       11000, L"SendHALControl failed. <Result><ErrorCode>1</ErrorCode></Result>",
       L"the scanner is not attached: its HAL service " + std::wstring(kHalClsid) +
           L" cannot open it (0x80004005); plug it in (a simulated one: lmn45simctl replug) and start the updater "
           L"again"},
      {"bound on the fifth call", kSymbolicName, true, {L"80004005", L"80004005", L"AA", L"80004005", L"0"}, true, 5, 3000,
       L"strINPROC_CLSID = {5B0E37F4-6C41-4C7E-9A1D-2E8F3B6A7C10}, strHAL_CLSID = " + std::wstring(kHalClsid), L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
    // Exactly one of the two flags is true in each case, so the case without the 32-bit
    // registration still has the class registered the other way.
    RegisterFakeHal(c.register32, !c.register32);
    AddDeviceKey();
    if (!c.answers14.empty()) Script(L"14", c.answers14);
    m_log.lines.clear();
    // The clock is not handed to the wrapper. It has to exist before Initialize runs, because the
    // pauses are read as the difference between two of its readings and not as real waiting time.
    lmn45::platform::clock::ManualClock clock;
    const ULONGLONG start = clock.Now();
    CHALWrapper wrapper;
    EXPECT_EQ(wrapper.Initialize(c.symbolicName), c.result);
    EXPECT_EQ(wrapper.IsBound(), c.result);
    // The recorded calls hold line breaks and tabs as the visible characters \r, \n and \t, so the
    // backslashes are doubled here.
    EXPECT_EQ(CountCalls(L"Control 14 <HAL_CLSID>\\r\\n\\t" + std::wstring(kHalClsid) + L"\\r\\n</HAL_CLSID>"), c.calls14);
    EXPECT_EQ(clock.Now() - start, c.pausedMs);
    EXPECT_TRUE(Logged(m_log, c.logged));
    EXPECT_TRUE(Logged(m_log, L"Start digging in registry"));
    EXPECT_TRUE(Logged(m_log, L"Finish digging in registry"));
    EXPECT_TRUE(Logged(m_log, L"Initialize: SymbolicName: '" + c.symbolicName + L"'"));
    // After a successful binding the failure text must be empty, as the last case expects.
    EXPECT_EQ(wrapper.InitializeFailure(), c.failure);
  }
}

// A root whose x86 in-process HAL is a file of the other width (the 32-bit tree's copy, for an
// updater of the 64-bit tree): the user is told what is wrong and what to run.
TEST_F(Wrapper, AModuleOfTheOtherWidthIsNamedAsSuch) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  const std::wstring clsid = L"{5B0E37F4-6C41-4C7E-9A1D-2E8F3B6A7C11}";
  const std::wstring module = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\otherwidth.dll";
  // Only the identification bytes are written, with the class turned round: a program with 8-byte
  // pointers gets ELFCLASS32, any other ELFCLASS64. The bytes not listed are zero.
  unsigned char header[EI_NIDENT] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64,
                                     ELFDATA2LSB, EV_CURRENT};
  std::ofstream(root.Path() + "/drive_c/Program Files (x86)/Kestrelon/LMN45/otherwidth.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(header), sizeof header);
  HKEY key = nullptr;
  // The class goes under Wow6432Node, the part of the registry that holds the 32-bit
  // registrations.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\" + clsid + L"\\InprocServer32").c_str(),
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value is given in bytes and includes the closing null, hence the + 1
  // before the multiplication.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                 static_cast<DWORD>((module.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  // The device key names the class registered above, so Initialize finds the key and fails only
  // when it creates the in-process HAL.
  DeviceKey device;
  device.inprocClsid = clsid;
  AddDeviceKey(device);
  CHALWrapper wrapper;
  EXPECT_FALSE(wrapper.Initialize(kSymbolicName));
  const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
  // 0x800700C1 is the HRESULT form of Win32 error 193 (0xC1), a module of the wrong format. The
  // expected text depends on the width of the test program itself, so the test holds in both
  // builds.
  EXPECT_EQ(wrapper.InitializeFailure(),
            L"the in-process HAL " + clsid + L" could not be created (0x800700C1): its module does not load into this " +
                bits + L"-bit program (a module of the other bitness); run the updater in a root staged from the " +
                bits + L"-bit tree alone");
}

// A second device key with other names is present, which shows that the values are taken from the
// key whose symbolic name matches. A plug-in given as a bare file name is looked for in the
// product's folder, while a full path is kept as it is.
TEST_F(Wrapper, DeviceKeyValuesAndTheConfigPluginPath) {
  DeviceKey second;
  second.number = L"0001";
  second.symbolicName = L"\\\\?\\usb#other";
  second.friendlyName = L"Other";
  AddDeviceKey(second);
  const struct {
    std::wstring configUi, path;
  } cases[] = {
      {L"lmn45cfgui.dll", L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cfgui.dll"},
      {L"D:\\Panels\\cfg.dll", L"D:\\Panels\\cfg.dll"},
  };
  for (const auto& c : cases) {
    DeviceKey key;
    key.configUi = c.configUi;
    AddDeviceKey(key);
    CHALWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
    EXPECT_EQ(wrapper.FriendlyName(), kFriendlyName);
    EXPECT_EQ(wrapper.FriendlyNameNoSuffix(), kFriendlyShort);
    EXPECT_EQ(wrapper.ConfigUIPath(), c.path);
    EXPECT_EQ(wrapper.OwnFileVersion(), L"X, X, X, X") << "the test program carries no version";
  }
}

// Versions are compared as two whole numbers, the major first: 2.01 against 2.10 is minor 1
// against 10, an upgrade. A letter can stand between the parts, so 1a05 reads as 1 and 5. Without
// a driver version the driver side counts as 0.0 and the result is a downgrade; equal versions set
// neither flag.
TEST_F(Wrapper, VersionsAndDirection) {
  const struct {
    const wchar_t* scanner;
    const wchar_t* driver;
    int s1, s2, d1, d2;
    bool upgrade, downgrade;
    const wchar_t* parsed;
  } cases[] = {
      {L"1a05", L"0.12", 1, 5, 0, 12, false, true, L"1.05"},
      {L"1.05", L"1.05", 1, 5, 1, 5, false, false, L"1.05"},
      {L"1.04", nullptr, 1, 4, 0, 0, false, true, L"1.04"},
      {L"0a90", L"1.02", 0, 90, 1, 2, true, false, L"0.90"},
      {L"2.01", L"2.10", 2, 1, 2, 10, true, false, L"2.01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.scanner)));
    Script(L"6", {SupportedAnswer(c.scanner, c.driver)});
    CHALWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
    ASSERT_TRUE(wrapper.GetFWVersion());
    EXPECT_EQ(wrapper.m_strFWVersionMajor, c.s1);
    EXPECT_EQ(wrapper.m_strFWVersionMinor, c.s2);
    EXPECT_EQ(wrapper.m_strBinVersionMajor, c.d1);
    EXPECT_EQ(wrapper.m_strBinVersionMinor, c.d2);
    EXPECT_EQ(wrapper.m_bUpgrade, c.upgrade);
    EXPECT_EQ(wrapper.m_bDowngrade, c.downgrade);
    // The wrapper keeps both forms of the scanner's version: the text as the scanner gave it
    // (1a05) and the one with a point (1.05).
    EXPECT_EQ(wrapper.FWVersionAsRead(), c.scanner);
    EXPECT_EQ(wrapper.FWVersion(), c.parsed);
    EXPECT_EQ(wrapper.BinVersion(), c.driver ? c.driver : L"");
    EXPECT_EQ(wrapper.Name(), L"Kestrelon Lumerin N45");
    EXPECT_TRUE(Logged(m_log, L"m_bDowngrade = " + std::to_wstring(c.downgrade) + L", m_bUpgrade = " +
                                  std::to_wstring(c.upgrade)));
  }
}

// A call that succeeds still fails the read when its answer is empty or not XML. An answer that is
// well formed but has no scanner version is accepted, and the version then counts as 0.0.
TEST_F(Wrapper, VersionFailures) {
  const struct {
    std::wstring answer;
    bool result;
    std::wstring logged;
  } cases[] = {
      {L"80004005 <Result><ErrorCode>2</ErrorCode></Result>", false, L" Result:<Result><ErrorCode>2</ErrorCode></Result>."},
      {L"0 not xml", false, L" FuncControl(ccGetFirmwareVersion) FAILED."},
      {L"0", false, L" FuncControl(ccGetFirmwareVersion) FAILED."},
      {SupportedAnswer(nullptr, L"1.0", L"N", 30), true, L"m_strFWVersion = 0.0"},
  };
  for (const auto& c : cases) {
    Script(L"6", {c.answer});
    m_log.lines.clear();
    CHALWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
    EXPECT_EQ(wrapper.GetFWVersion(), c.result);
    EXPECT_TRUE(Logged(m_log, c.logged));
    if (c.result) {
      EXPECT_EQ(wrapper.FirmwareUpdateTime(), 30);
    }
  }
}

// Parsing needs no bound scanner, so a bare wrapper is enough. A leading space is skipped, a third
// part is ignored, and a part that is absent or not a number gives 0.
TEST(ParseVersion, Texts) {
  const struct {
    std::wstring text;
    int major, minor;
  } cases[] = {{L"", 0, 0}, {L"1.2.3", 1, 2}, {L"0.12", 0, 12}, {L"7", 7, 0}, {L" 3.x", 3, 0}};
  CHALWrapper wrapper;
  for (const auto& c : cases) {
    // Starting from -1 proves that both numbers are written even for an empty text.
    int major = -1, minor = -1;
    wrapper.ParseVersionString(c.text, major, minor);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
  }
}

TEST_F(Wrapper, PartnerModelRule) {
  const struct {
    const wchar_t* name;
    const wchar_t* scanner;
    const wchar_t* driver;
    bool allowed;
  } cases[] = {
      {L"Tarvo Folivane 7104", L"1.2", L"1.3", false}, {L"Tarvo Folivane 7104", L"1.3", L"1.2", false},
      {L"Tarvo Folivane 7104", L"1.2", L"2.0", true},  {L"Tarvo Folivane 7106 Duplex", L"1a02", L"1.05", false},
      {L"Tarvo Folivane 7106", L"2.4", L"1.1", false}, {L"Tarvo Folivane 7106", L"2.4", L"2.1", true},
      {L"Kestrelon Lumerin N45", L"1.2", L"1.3", true}, {L"tarvo folivane 7104", L"1.2", L"1.3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name) + L" " + c.scanner + L" " + c.driver));
    Script(L"6", {SupportedAnswer(c.scanner, c.driver, c.name)});
    m_log.lines.clear();
    CHALWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
    ASSERT_TRUE(wrapper.GetFWVersion());
    EXPECT_EQ(wrapper.CheckSpecialCases(), c.allowed);
    // The log line must appear exactly when the update is refused. It carries the parsed scanner
    // version, not the text as read.
    EXPECT_EQ(Logged(m_log, L"FW update for 71xx not allowed. Scanner FW = " + wrapper.FWVersion() +
                                L", Driver FW = " + c.driver),
              !c.allowed);
  }
}

// The codes tell the two steps apart: -5 when the lock is not obtained, -6 when the write fails. A
// lock that was obtained is released even after a failed write, but a failed lock is followed by
// neither a write nor an unlock. The error text after a failed write is the result text the HAL
// sent, or empty if it sent none.
TEST_F(Wrapper, UpdateFWLocksWritesAndUnlocks) {
  const std::wstring result = L"<Result><ErrorCode>32778</ErrorCode><Description>Not implemented.</Description></Result>";
  const struct {
    const char* name;
    std::wstring lock, write;
    int expected;
    std::wstring errorText;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"success", L"0", L"0", 0, L"", {L"Lock 5000", L"Control 22 (null)", L"Unlock"}},
      {"busy", L"AA", L"0", -5, L"Scanner in use", {L"Lock 5000"}},
      {"lock failing", L"80004005", L"0", -5, L"Scanner in use", {L"Lock 5000"}},
      {"write refused", L"0", L"C", -6, L"", {L"Lock 5000", L"Control 22 (null)", L"Unlock"}},
      {"write with a result", L"0", L"80004005 " + result, -6, result, {L"Lock 5000", L"Control 22 (null)", L"Unlock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
    RegisterFakeHal();
    AddDeviceKey();
    Script(L"Lock", {c.lock});
    Script(L"22", {c.write});
    CHALWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
    // Binding has already made calls of its own. Their number is taken here and cut off below, so
    // that just the calls of UpdateFW are compared.
    size_t bound = Calls().size();
    EXPECT_EQ(wrapper.UpdateFW(), c.expected);
    EXPECT_EQ(wrapper.ErrorText(), c.errorText);
    std::vector<std::wstring> calls = Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(bound));
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(Wrapper, UnInitializeUnlocksAndCloses) {
  CHALWrapper wrapper;
  ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
  // The failure is scripted after the binding, to show that a failed unlock is logged but does not
  // keep the closing call from being sent.
  Script(L"Unlock", {L"80004005"});
  wrapper.UnInitialize();
  EXPECT_FALSE(wrapper.IsBound());
  std::vector<std::wstring> calls = Calls();
  // This must stop the test when there are fewer than two calls, since the index size() - 2 would
  // otherwise wrap round.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], L"Unlock");
  EXPECT_EQ(calls.back(), L"Control 15 (null)");
  EXPECT_TRUE(Logged(m_log, L"SendHALControl Exception caught. Error = 0x80004005"));
  wrapper.UnInitialize();
  EXPECT_EQ(Calls().size(), calls.size()) << "an unbound wrapper sends nothing";
}

// A file that does not exist gives the same placeholder as a program without version information,
// so callers always get a text they can show.
TEST_F(Wrapper, FileVersionOfTheStagedUpdater) {
  CHALWrapper wrapper;
  EXPECT_EQ(wrapper.GetFileVersion(L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\zelfirmtool.exe"), L"1, 0, 0, 1");
  EXPECT_EQ(wrapper.GetFileVersion(L"C:\\nothing.exe"), L"X, X, X, X");
}

}  // namespace
}  // namespace lmn45::fwupdate::testing
