// The updater program: its command line, its exit codes and the named objects that keep one
// updater per scanner, with the staged zelfirmtool.exe started as a process of the test root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fwupdate/FwUpdaterDefs.h"
#include "servers/diagconfig/testing/DiagInstall.h"
#include "platform/base/Utf.h"
#include "platform/fs/Environment.h"
#include "fwupdate/UpdaterInstance.h"
#include "fwupdate/UpdaterMain.h"
#include "fwupdate/tests/FwTestSetup.h"
#include "fwupdate/tests/GuiTestSupport.h"
#include "fwupdate/zelfwupdater.h"
#include "platform/process/Process.h"
#include "platform/sync/Sync.h"

namespace lmn45::fwupdate::testing {
namespace {

// Keeps a symbolic name together as one argument; quotes inside the text are not escaped.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Tray mode needs exactly one further argument, and it must be "1". "01", "true" or a "1" followed
// by something else still parse, but leave tray mode off.
TEST(CommandLine, TrayModeOnlyForAOneAlone) {
  const struct {
    std::vector<const char*> args;
    bool parsed, tray;
  } cases[] = {
      {{"zelfirmtool"}, false, false},
      {{"zelfirmtool", "\\\\?\\usb#x"}, true, false},
      {{"zelfirmtool", "\\\\?\\usb#x", "1"}, true, true},
      {{"zelfirmtool", "\\\\?\\usb#x", "01"}, true, false},
      {{"zelfirmtool", "\\\\?\\usb#x", "1", "x"}, true, false},
      {{"zelfirmtool", "\\\\?\\usb#x", "true"}, true, false},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    // Like main's argv, the array ends in a null pointer that the count passed below does not
    // include.
    argv.push_back(nullptr);
    std::wstring name;
    // Starts as true so that the parser has to clear it itself, even in the case where parsing
    // fails.
    bool tray = true;
    EXPECT_EQ(ParseUpdaterCommandLine(static_cast<int>(c.args.size()), argv.data(), name, tray), c.parsed);
    EXPECT_EQ(tray, c.tray);
    if (c.parsed) {
      EXPECT_EQ(name, L"\\\\?\\usb#x");
    }
  }
}

class Program : public FwTest {};

// The exit codes are negative numbers seen as a DWORD: 0xFFFFFFFF is -1 for a missing argument,
// 0xFFFFFFFE is -2 for an unknown scanner and 0xFFFFFFFD is -3 for unreadable versions. The cases
// that end without a change to the firmware expect 1. A scanner version scripted as 1a05 is
// reported as 1.05 and so equals the driver's 1.05.
TEST_F(Program, ExitCodesAndWhatStderrSays) {
  const std::string usage = "usage: zelfirmtool SYMBOLIC_NAME [1]\n";
  const struct {
    const char* name;
    std::wstring arguments;
    std::wstring supported;  // the answer of code 6
    int notAsking;           // -1: absent
    DWORD exitCode;
    std::vector<std::string> said;  // lines on stderr, in this order
  } cases[] = {
      {"no argument", L"", SupportedAnswer(L"1.05", L"1.05"), -1, 0xFFFFFFFFu,
       {"zelfirmtool: the scanner's symbolic name is missing\n", usage}},
      {"no such scanner", Quoted(L"\\\\?\\usb#other"), SupportedAnswer(L"1.05", L"1.05"), -1, 0xFFFFFFFEu,
       {"zelfirmtool: no scanner: no scanner's device key has the symbolic name '\\\\?\\usb#other' (the installed "
        "scanners': '" + lmn45::platform::ToUtf8(kSymbolicName) + "')\n"}},
      {"--help is no symbolic name", L"--help", SupportedAnswer(L"1.05", L"1.05"), -1, 0xFFFFFFFEu,
       {"zelfirmtool: no scanner: no scanner's device key has the symbolic name '--help' (the installed", usage}},
      {"no version", Quoted(kSymbolicName), L"80004005", -1, 0xFFFFFFFDu,
       {"zelfirmtool: the scanner's firmware versions could not be read through its HAL\n"}},
      {"same versions", Quoted(kSymbolicName), SupportedAnswer(L"1a05", L"1.05"), -1, 1,
       {"zelfirmtool: nothing to update: the scanner's firmware 1.05 matches the driver's 1.05\n"}},
      {"tray mode, offers disabled", Quoted(kSymbolicName) + L" 1", SupportedAnswer(L"1a02", L"1.05"), 2, 1,
       {"zelfirmtool: firmware offers for this scanner are turned off"}},
      {"downgrade not asked again", Quoted(kSymbolicName), SupportedAnswer(L"1a05", L"0.12"), 1, 1, {}},
      {"tray mode, downgrade not asked again", Quoted(kSymbolicName) + L" 1", SupportedAnswer(L"1a05", L"0.12"), 1, 1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a staged root of its own besides the fixture's, so the recorded calls and the
    // NotAsking value of one case do not reach the next. That is why the class and the device key
    // are registered again here.
    lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
    RegisterFakeHal();
    AddDeviceKey();
    Script(L"6", {c.supported});
    if (c.notAsking >= 0) StoreNotAsking(static_cast<DWORD>(c.notAsking));
    std::string errors;
    EXPECT_EQ(RunUpdater(c.arguments, &errors), c.exitCode);
    size_t at = 0;
    for (const std::string& line : c.said) {
      // Searching on from the last hit enforces the order of the lines. After a miss, at is npos
      // and the remaining lines fail as well, so the first failure reported is the one to look at.
      at = errors.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << " in:\n" << errors;
    }
    // A quiet exit means no message of the updater's own; other text on stderr, such as a
    // library's, is tolerated.
    if (c.said.empty()) {
      EXPECT_EQ(errors.find("zelfirmtool:"), std::string::npos) << errors;
    }
    EXPECT_EQ(CountCalls(L"Control 22"), 0) << "nothing was written";
  }
}

TEST_F(Program, WithoutADisplayItSaysWhatToDo) {
  // The updater's process inherits this environment: no display and no Qt platform named.
  lmn45::platform::fs::EnvironmentSnapshot restored;
  for (const wchar_t* name : {L"QT_QPA_PLATFORM", L"DISPLAY", L"WAYLAND_DISPLAY"}) SetEnvironmentVariableW(name, nullptr);
  RegisterFakeHal();
  AddDeviceKey();
  Script(L"6", {SupportedAnswer(L"1a02", L"1.05")});
  // The display is checked before the arguments: a missing name, an unknown one and a valid one
  // all end with the same code and text.
  for (const std::wstring& arguments : {std::wstring(), std::wstring(L"--help"), Quoted(kSymbolicName)}) {
    SCOPED_TRACE(lmn45::platform::ToUtf8(arguments));
    std::string errors;
    EXPECT_EQ(RunUpdater(arguments, &errors), 0xFFFFFFFFu);
    // Compares the whole output, so neither a usage line nor anything else may accompany the
    // message.
    EXPECT_EQ(errors, "zelfirmtool: no display: run it under xvfb-run -a, or with QT_QPA_PLATFORM=offscreen\n");
  }
  EXPECT_EQ(CountCalls(L"Control 22"), 0) << "nothing was written";
}

TEST_F(Program, StepsLogTheirTexts) {
  ASSERT_TRUE(lmn45::outside::testing::InstallDiagnostics());
  const std::string emitter = lmn45::platform::ToUtf8(lmn45::outside::testing::kEmitterPath);
  // Switches on logging for both sources whose lines the cases look for, the program and its HAL
  // wrapper.
  lmn45::outside::testing::WriteDiagConfigFile("emitter=" + emitter + "\n[ZELFWUpdater]\nZELFWUpdater=1\nCHALWrapper=1\n");
  const std::string program = "\t1\tKestrelon\tZELFWUpdater.ZELFWUpdater\t";
  const std::string wrapper = "\t1\tKestrelon\tZELFWUpdater.CHALWrapper\t";
  const struct {
    const char* name;
    std::wstring arguments;
    std::wstring supported;
    bool holdTheScanner;
    std::string line;
  } cases[] = {
      {"no argument", L"", L"0", false,
       program + "There is no arguments. The symbolyc name of the scanner should be passed as argument.\n"},
      {"running already", Quoted(kSymbolicName), L"0", true, program + "One instance of FW Updater was found.\n"},
      {"no such scanner", Quoted(L"\\\\?\\usb#other"), L"0", false,
       program + "lldWrap.Initialize FAILED. Symbolic name '\\\\?\\usb#other' probably is wrong.\n"},
      {"no such scanner, the wrapper's line", Quoted(L"\\\\?\\usb#other"), L"0", false,
       wrapper + "Cannot find the scanner in registry\n"},
      {"no version", Quoted(kSymbolicName), L"80004005", false, program + "lldWrap.GetFWVersion FAILED.\n"},
      {"same versions", Quoted(kSymbolicName), SupportedAnswer(L"1.02", L"1.02"), false,
       program + "There is nothing to upgrade/downgrade.\n"},
      {"offers disabled", Quoted(kSymbolicName) + L" 1", SupportedAnswer(L"1.01", L"1.02"), false,
       program + "Upgrade is disabled.\n"},
  };
  // Stored once, as the cases share the fixture's root. The last case relies on it: in tray mode,
  // 1.01 against 1.02 would otherwise be an offer.
  StoreNotAsking(NOTASKING_DISABLED);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script(L"6", {c.supported});
    // The test process makes the claim itself and so plays the updater that is already running. It
    // has to let go after the run, or the later cases for this scanner would stop at the same
    // message.
    HANDLE held = c.holdTheScanner ? ClaimUpdaterInstance(kSymbolicName) : nullptr;
    RunUpdater(c.arguments);
    if (held) CloseHandle(held);
    // Looks for the line anywhere in the log, because a run may write others around it. The exit
    // code is not checked here.
    EXPECT_NE(lmn45::outside::testing::ReadDiagnosticsLog().find(c.line), std::string::npos)
        << lmn45::outside::testing::ReadDiagnosticsLog();
  }
}

TEST_F(Program, OneUpdaterPerScanner) {
  // The create is the test: a second claim for the same scanner fails and signals the event.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, UpdaterEventName(kSymbolicName).c_str());
  HANDLE first = ClaimUpdaterInstance(kSymbolicName);
  ASSERT_NE(first, nullptr);
  // A timeout of 0 only polls. The first claim must leave the event alone, since there is no
  // running updater to call up.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ClaimUpdaterInstance(kSymbolicName), nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  HANDLE other = ClaimUpdaterInstance(L"\\\\?\\usb#other");
  EXPECT_NE(other, nullptr) << "another scanner has its own";
  CloseHandle(other);
  // The name lasts as long as a handle to it is open, so closing the only one frees it. Windows
  // also closes the handles of a process that ends, which means a crashed updater does not block
  // the next.
  CloseHandle(first);
  HANDLE again = ClaimUpdaterInstance(kSymbolicName);
  EXPECT_NE(again, nullptr) << "free again once the first updater ended";
  CloseHandle(again);
  CloseHandle(event);
  EXPECT_EQ(UpdaterSemaphoreName(L"\\\\?\\usb#a"), L"Global\\FW_UPDATER_SEMAPHORE__?_usb#a");
  EXPECT_EQ(UpdaterEventName(L"\\\\?\\usb#a"), L"Global\\FW_UPDATER_EVENT__?_usb#a");
}

// This process plays the tray mode updater, with the claim and a hidden dialog, and the staged
// program is the second start. The claim has to be made before RunUpdater, or the child would find
// the scanner free and open its own window.
TEST_F(Program, ASecondStartBringsTheTrayModeUpdaterUp) {
  Script(L"6", {SupportedAnswer(L"1a02", L"1.05")});
  CHALWrapper wrapper;
  ASSERT_TRUE(wrapper.Initialize(kSymbolicName));
  ASSERT_TRUE(wrapper.GetFWVersion());
  HANDLE running = ClaimUpdaterInstance(kSymbolicName);
  ASSERT_NE(running, nullptr);
  zelfwupdater dialog(&wrapper, true, UpdaterEventName(kSymbolicName));
  dialog.SetUp();
  ASSERT_FALSE(dialog.isVisible());

  EXPECT_EQ(RunUpdater(Quoted(kSymbolicName)), 0xFFFFFFFFu) << "the second start gives way";
  // Called directly because no Qt events run in this test, so the dialog's timer cannot fire. This
  // is the step in which the hidden dialog reacts to the second start.
  dialog.slotTimerShowElapsed();
  EXPECT_TRUE(dialog.isVisible()) << "and the running one comes to the front";

  AddDeviceKey(DeviceKey{L"0001", L"\\\\?\\usb#other", L"Other", kFakeHalClassText, L""});
  // Stored under the other scanner's friendly name. With its offers turned off, the tray mode
  // updater ends with 1; otherwise it could stay open and RunUpdater would wait for it without
  // limit.
  StoreNotAsking(NOTASKING_DISABLED, L"Other");
  EXPECT_EQ(RunUpdater(Quoted(L"\\\\?\\usb#other") + L" 1"), 1u) << "an updater for another scanner runs apart";
  // One call comes from wrapper.GetFWVersion() above and one from the other scanner's updater. The
  // start that gave way adds none, as it ends before it reads any versions.
  EXPECT_EQ(CountCalls(L"Control 6"), 2) << "it read its scanner's versions";
  CloseHandle(running);
}

}  // namespace
}  // namespace lmn45::fwupdate::testing
