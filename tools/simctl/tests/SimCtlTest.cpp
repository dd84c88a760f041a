// lmn45simctl against a driver session in this process: the scanner is served by an lmn45sim
// process, the staged driver is loaded here and opened on it through its exports, and each
// request of the tool shows where the driver looks: a press in the button poll, the cover and
// the paper in the sensors, a jam, a double feed and a warming lamp in Read, the pulled cable in
// the open.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/Bstr.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbDevice.h"
#include "sim/daemon/ControlChannel.h"
#include "sim/daemon/testing/DaemonProcess.h"
#include "tools/scan/DriverClient.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace lmn45::testing {
namespace {

constexpr const char* kSerial = "CTL0001";
constexpr const char* kTool = "tools/simctl/lmn45simctl";

std::wstring Take(BSTR& text) {
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  text = nullptr;
  return value;
}

// lmn45simctl for the fixture's scanner.
ProgramRun Ctl(const std::vector<std::string>& request) {
  std::vector<std::string> args = {"--serial", kSerial};
  args.insert(args.end(), request.begin(), request.end());
  return RunProgram(kTool, args);
}

class SimCtlTest : public ::testing::Test {
 protected:
  SimCtlTest() {
    // The scanner answers from another process: under load that takes more than the manual
    // clock's few milliseconds of grace, so a wait here has the time of a transfer on a loaded
    // machine before its time-out counts (retries and sleeps of the driver still cost nothing).
    clock.SetWaitGrace(std::chrono::seconds(20));
    path = platform::usb::DeviceInterfacePath(
        platform::usb::UsbDeviceIdentity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, L"CTL0001"});
    powerOn = CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(path).c_str());
    module = LoadLibraryW(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll");
    if (module != nullptr) {
      control = reinterpret_cast<LLDControlFunction>(GetProcAddress(module, "Control"));
      read = reinterpret_cast<LLDReadFunction>(GetProcAddress(module, "Read"));
    }
  }
  ~SimCtlTest() override {
    if (handle != nullptr) {
      Call(ZELLLD_CC_UNLOCK);
      Call(ZELLLD_CC_CLOSE);
    }
    if (module != nullptr) FreeLibrary(module);
    CloseHandle(powerOn);
  }

  struct Answer {
    bool ok = false;
    DWORD code = 0;
    std::wstring out;
  };
  Answer Call(DWORD code, const wchar_t* in = nullptr, BYTE* pIn = nullptr, size_t sizeIn = 0, BYTE* pOut = nullptr,
              size_t* sizeOut = nullptr, void* device = nullptr) {
    BSTR out = nullptr, result = nullptr;
    Answer answer;
    answer.ok = control(device != nullptr ? device : handle, code, in, &out, pIn, sizeIn, pOut, sizeOut, &result);
    answer.out = Take(out);
    std::wstring description;
    tools::ParseResultDocument(Take(result), answer.code, description);
    return answer;
  }
  // Opens and locks the scanner: the driver's session, with its button thread.
  void OpenSession() {
    ASSERT_NE(control, nullptr) << "the staged driver did not load";
    BYTE out[8] = {};
    size_t size = sizeof out;
    BSTR result = nullptr;
    ASSERT_TRUE(control(nullptr, ZELLLD_CC_OPEN, path.c_str(), nullptr, nullptr, 0, out, &size, &result))
        << ::testing::PrintToString(Take(result));
    Take(result);
    std::memcpy(&handle, out, sizeof handle);
    DWORD timeout = 5000;
    ASSERT_TRUE(Call(ZELLLD_CC_LOCK, nullptr, reinterpret_cast<BYTE*>(&timeout), sizeof timeout).ok);
  }
  // The state of a sensor, or the call's code when it fails.
  DWORD Sensor(const wchar_t* sensor) {
    DWORD state = 0xEE;
    size_t size = sizeof state;
    const Answer answer = Call(ZELLLD_CC_POLL_SENSOR, sensor, nullptr, 0, reinterpret_cast<BYTE*>(&state), &size);
    return answer.ok ? state : 0x10000 + answer.code;
  }
  // The code of the first Read of a job (0 when it delivered a block).
  DWORD ReadCode() {
    std::vector<BYTE> block(16u << 20);
    size_t size = block.size();
    BSTR meta = nullptr;
    DWORD boundary = 0;
    const BOOL ok = read(handle, block.data(), &size, &meta, &boundary);
    DWORD code = 0;
    std::wstring description;
    const std::wstring document = Take(meta);
    if (!ok) tools::ParseResultDocument(document, code, description);
    return ok ? 0 : code;
  }

  TempRoot root{TempRoot::Staged};
  platform::clock::ManualClock clock;
  DaemonProcess daemon{kSerial, {"--sheets", "2"}};
  std::wstring path;
  HANDLE powerOn = nullptr;
  HMODULE module = nullptr;
  LLDControlFunction control = nullptr;
  LLDReadFunction read = nullptr;
  void* handle = nullptr;
};

const wchar_t* const kPaperSensor = L"//Sensors//Item[@ID=\"PaperPresentADF\"]";
const wchar_t* const kCoverSensor = L"//Sensors//Item[@ID=\"Cover1\"]";
const wchar_t* const kSegment = L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";

struct PressCase {
  std::vector<std::string> request;
  const char* answer;
  const wchar_t* button;  // as the Buttons document reports it
};

// In this order: the last press keeps the function that the one before put on the display.
const PressCase kPresses[] = {
    {{"press", "simplex", "3"}, "pressed the simplex button (Button2) short with function 3 on the display",
     L"<Button ID=\"2\">\r\n<Event Function=\"3\">Short</Event>"},
    {{"press", "duplex", "7", "long"}, "pressed the duplex button (Button3) long with function 7 on the display",
     L"<Button ID=\"3\">\r\n<Event Function=\"7\">Long</Event>"},
    {{"press", "simplex", "long"}, "pressed the simplex button (Button2) long with function 7 on the display",
     L"<Button ID=\"2\">\r\n<Event Function=\"7\">Long</Event>"},
};

TEST_F(SimCtlTest, APressReachesTheDriversButtonPoll) {
  ASSERT_EQ(daemon.FirstLine(), std::string("ready ") + kSerial);
  OpenSession();
  for (const PressCase& c : kPresses) {
    SCOPED_TRACE(c.answer);
    const ProgramRun run = Ctl(c.request);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, std::string(c.answer) + "\n");
    // The button thread takes the event from the device in its own time: poll until the press
    // shows, within a bound that only a lost press reaches.
    std::wstring buttons;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      const Answer answer = Call(ZELLLD_CC_POLL_BUTTONS);
      ASSERT_TRUE(answer.ok);
      buttons = answer.out;
      if (buttons != L"<Buttons>\r\n</Buttons>") break;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_NE(buttons.find(c.button), std::wstring::npos) << ::testing::PrintToString(buttons);
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), L'@'), 1) << "one button pressed";
  }
  DWORD function = 0;
  size_t size = sizeof function;
  ASSERT_TRUE(Call(ZELLLD_CC_GET_INDICATOR, kSegment, nullptr, 0, reinterpret_cast<BYTE*>(&function), &size).ok);
  EXPECT_EQ(function, 7u) << "the display shows the function of the last press";
}

// Presses made one right after the other: the scanner keeps each until the one before was
// polled, so every press reaches the polls, in order.
TEST_F(SimCtlTest, ABurstOfPressesReachesThePollsPressByPress) {
  ASSERT_EQ(daemon.FirstLine(), std::string("ready ") + kSerial);
  OpenSession();
  for (const PressCase& c : kPresses) EXPECT_EQ(Ctl(c.request).exit, 0) << c.answer;
  std::vector<std::wstring> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.size() < std::size(kPresses) && std::chrono::steady_clock::now() < deadline) {
    const Answer answer = Call(ZELLLD_CC_POLL_BUTTONS);
    ASSERT_TRUE(answer.ok);
    if (answer.out != L"<Buttons>\r\n</Buttons>") seen.push_back(answer.out);
    std::this_thread::yield();
  }
  ASSERT_EQ(seen.size(), std::size(kPresses));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_NE(seen[i].find(kPresses[i].button), std::wstring::npos) << ::testing::PrintToString(seen[i]);
    EXPECT_EQ(std::count(seen[i].begin(), seen[i].end(), L'@'), 1) << "one button pressed";
  }
}

TEST_F(SimCtlTest, TheCoverAndThePaperShowInTheSensorsAndInRead) {
  ASSERT_EQ(daemon.FirstLine(), std::string("ready ") + kSerial);
  OpenSession();
  EXPECT_EQ(Sensor(kCoverSensor), 0u);
  EXPECT_EQ(Sensor(kPaperSensor), 1u);

  ProgramRun run = Ctl({"cover", "open"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("opened the cover"));
  EXPECT_EQ(Sensor(kCoverSensor), 1u);
  EXPECT_EQ(ReadCode(), DWORD(LLD_ERR_ADF_COVER_OPEN));
  run = Ctl({"cover", "close"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "closed the cover\n");
  EXPECT_EQ(Sensor(kCoverSensor), 0u);

  run = Ctl({"load", "0"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "the feeder holds 0 sheets\n");
  EXPECT_EQ(Sensor(kPaperSensor), 0u);
  EXPECT_EQ(ReadCode(), DWORD(LLD_ERR_NO_DOCUMENT));
  run = Ctl({"load", "1"});
  EXPECT_EQ(run.out, "the feeder holds 1 sheet\n");
  EXPECT_EQ(Sensor(kPaperSensor), 1u);
  EXPECT_EQ(ReadCode(), 0u) << "the loaded sheet scans";
}

// A condition of the next sheet, and the code with which the driver's first Read then fails.
struct ConditionCase {
  const char* name;
  std::vector<std::string> request;
  const char* answer;  // its start
  DWORD code;
};

class SimCtlConditionTest : public SimCtlTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(SimCtlConditionTest, TheNextReadFailsWithTheConditionsCode) {
  const ConditionCase& c = GetParam();
  ASSERT_EQ(daemon.FirstLine(), std::string("ready ") + kSerial);
  OpenSession();
  const ProgramRun run = Ctl(c.request);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith(c.answer));
  EXPECT_EQ(ReadCode(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, SimCtlConditionTest,
    ::testing::Values(ConditionCase{"Jam", {"jam"}, "the next sheet jams on its front after 0 lines", LLD_ERR_PAPER_JAM},
                      ConditionCase{"DoubleFeed", {"double-feed"}, "the next sheet is fed double", LLD_ERR_MULTIFEED},
                      ConditionCase{"WarmLamp", {"warm-lamp", "2"}, "the lamp is warming up for the next 2 lamp-status reads",
                                    LLD_ERR_LAMP_WARMING_UP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimCtlTest, AnUnpluggedScannerCannotBeOpenedUntilItIsReplugged) {
  ASSERT_EQ(daemon.FirstLine(), std::string("ready ") + kSerial);
  OpenSession();
  ProgramRun run = Ctl({"unplug"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("unplugged the scanner"));
  EXPECT_EQ(Ctl({"unplug"}).out, "the scanner is unplugged already\n");
  EXPECT_GE(Sensor(kCoverSensor), 0x10000u) << "the open session's commands fail";
  Call(ZELLLD_CC_UNLOCK);
  Call(ZELLLD_CC_CLOSE);
  handle = nullptr;

  Answer list = Call(ZELLLD_CC_GET_SCANNERS, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(list.out.find(path), std::wstring::npos) << "gone from the device list";
  BYTE out[8] = {};
  size_t size = sizeof out;
  BSTR result = nullptr;
  EXPECT_FALSE(control(nullptr, ZELLLD_CC_OPEN, path.c_str(), nullptr, nullptr, 0, out, &size, &result));
  Take(result);

  run = Ctl({"replug"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_THAT(run.out, StartsWith("plugged the scanner in again"));
  list = Call(ZELLLD_CC_GET_SCANNERS, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_NE(list.out.find(path), std::wstring::npos);
  OpenSession();
  EXPECT_EQ(Sensor(kCoverSensor), 0u) << "the new session works";
}

struct BadRequestCase {
  std::vector<std::string> args;
  const char* error;
};

const BadRequestCase kBadRequests[] = {
    {{}, "lmn45simctl: no request\n"},
    {{"press", "sideways"}, "lmn45simctl: press: name the button, simplex or duplex\n"},
    {{"press", "duplex", "12"}, "lmn45simctl: press: the function is a number from 0 to 9, not \"12\"\n"},
    {{"load", "many"}, "lmn45simctl: load: give the number of sheets, 0 to 100000\n"},
    {{"fly"}, "lmn45simctl: unknown request \"fly\"\n"},
    {{"--serial", "../x", "unplug"}, "lmn45simctl: invalid serial number \"../x\"\n"},
};

TEST_F(SimCtlTest, BadRequestsAndAMissingSimulatorAreRefusedWithNothingDone) {
  ASSERT_EQ(daemon.FirstLine(), std::string("ready ") + kSerial);
  for (const BadRequestCase& c : kBadRequests) {
    SCOPED_TRACE(c.error);
    const ProgramRun run = c.args.size() > 0 && c.args[0] == "--serial" ? RunProgram(kTool, c.args) : Ctl(c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith(c.error));
  }
  // The daemon reads what reaches it for itself.
  std::string answer;
  ASSERT_EQ(sim::CallControl(L"CTL0001", "press simplex 99", answer), sim::ControlCallResult::Answered);
  EXPECT_EQ(answer, "error press: the function is a number from 0 to 9, not \"99\"");
  EXPECT_EQ(Ctl({"load", "2"}).exit, 0) << "the daemon still serves";

  const ProgramRun help = RunProgram(kTool, {"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_THAT(help.out, StartsWith("usage: lmn45simctl [--serial SERIAL] REQUEST"));
  EXPECT_THAT(help.out, HasSubstr("double-feed"));

  // No simulator for the serial, and one that was killed and left its socket behind.
  ProgramRun none = RunProgram(kTool, {"--serial", "CTL0002", "press", "simplex"});
  EXPECT_EQ(none.exit, 1);
  EXPECT_EQ(none.err, "lmn45simctl: no simulator serves CTL0002 in the root " + root.Path() +
                          " (is lmn45sim running?)\n");
  daemon.Stop(SIGKILL);
  none = Ctl({"unplug"});
  EXPECT_EQ(none.exit, 1);
  EXPECT_THAT(none.err, StartsWith("lmn45simctl: no simulator serves CTL0001"));
}

}  // namespace
}  // namespace lmn45::testing
