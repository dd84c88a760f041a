// The driver over both transports that reach a scanner from another side of a bus: libusb's
// Linux backend against the usbfs testbed, and the simulator's socket. Each case runs over both,
// against the same device model, and must give the same results: discovery, the open with its
// drain, both command framings, the information document, a settings change, a button press
// through the interrupt pipe, raw and JPEG scans, and the channel's faults with the Win32 error
// and the driver's error code they end in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinError.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "platform/usb/UsbScan.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/transport/SimDevice.h"
#include "sim/transport/SimSocketServer.h"
#include "sim/usbfs/UsbfsTestbed.h"
#include "tools/scan/DriverClient.h"
#include "tools/scan/ScanJob.h"

namespace lmn45::sim::usbfs {
namespace {

enum class Backend { Socket, Usbfs };

std::string BackendName(Backend backend) { return backend == Backend::Socket ? "Socket" : "Usbfs"; }

std::wstring Take(BSTR& text) {
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  text = nullptr;
  return value;
}

typedef BOOL (*ControlProc)(void*, DWORD, const wchar_t*, BSTR*, BYTE*, size_t, BYTE*, size_t*, BSTR*);

// A simulated scanner reached through one backend: served on its socket in the root, or shown to
// libusb in the usbfs testbed. Serials differ per test, so that no test finds another's device.
class BackendScanner {
 public:
  BackendScanner(Backend backend, const std::wstring& serial, DWORD sheets) {
    model = std::make_shared<ScannerModel>();
    auto source = std::make_unique<ModelPageSource>(*model, sheets);
    model->SetPageSource(std::move(source));
    device = SimDevice::Create(serial, model);
    if (backend == Backend::Socket) {
      std::string error;
      server = SimSocketServer::Start(device, &error);
      EXPECT_NE(server, nullptr) << error;
    } else {
      UsbfsTestbed* testbed = UsbfsTestbed::Instance();
      EXPECT_NE(testbed, nullptr) << "not running under umockdev's preload library";
      if (testbed != nullptr) plug = testbed->Plug(device, ModelDescriptors(std::string(serial.begin(), serial.end())));
    }
    path = platform::usb::DeviceInterfacePath(device->Identity());
  }

  size_t Count(SimOperation operation, DWORD error = 0) const {
    size_t n = 0;
    for (const SimTransfer& t : device->Transcript()) n += t.operation == operation && t.error == error ? 1 : 0;
    return n;
  }
  std::vector<DWORD> Resets() const {
    std::vector<DWORD> pipes;
    for (const SimTransfer& t : device->Transcript()) {
      if (t.operation == SimOperation::ResetPipe && t.error == 0) pipes.push_back(t.pipe);
    }
    return pipes;
  }

  std::shared_ptr<ScannerModel> model;
  std::shared_ptr<SimDevice> device;
  std::unique_ptr<SimSocketServer> server;
  std::unique_ptr<UsbfsPlug> plug;
  std::wstring path;
};

// libusb reads the sysfs that it finds when it starts: the testbed comes first, before any test
// enumerates devices.
class TestbedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { UsbfsTestbed::Instance(); }
};
::testing::Environment* const kTestbedEnvironment = ::testing::AddGlobalTestEnvironment(new TestbedEnvironment);

unsigned g_serials = 0;
std::wstring NextSerial() { return L"BKD" + std::to_wstring(1000 + g_serials++); }

class BackendTest {
 protected:
  // realClock: the session runs on the real clock. The driver gives its button thread 1000 ms to
  // start, and under the manual clock a timed wait has at most its grace in real time; on a
  // loaded machine the thread's open through libusb and the testbed can take longer, and the
  // driver then ends the thread, so a test of the button path runs on the real clock.
  explicit BackendTest(Backend backend, DWORD sheets = 0, bool realClock = false)
      : clock(realClock ? nullptr : std::make_unique<platform::clock::ManualClock>()),
        scanner(backend, NextSerial(), sheets) {
    // A transfer crosses a socket or libusb's event handling: on a loaded machine that takes
    // longer than the manual clock's few milliseconds of grace. A wait that nothing ends (the
    // drain's last read, a request the device never answers) costs that grace once.
    if (clock) clock->SetWaitGrace(std::chrono::milliseconds(3000));
    powerOn = CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(scanner.path).c_str());
  }
  ~BackendTest() { CloseHandle(powerOn); }

  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<platform::clock::ManualClock> clock;
  BackendScanner scanner;
  HANDLE powerOn = nullptr;
};

// ---- the session through the exports -------------------------------------------------------

class SessionOverBackend : public BackendTest, public ::testing::TestWithParam<Backend> {
 protected:
  SessionOverBackend() : BackendTest(GetParam(), 0, /*realClock=*/true) {
    module = LoadLibraryW(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll");
    if (module != nullptr) control = reinterpret_cast<ControlProc>(GetProcAddress(module, "Control"));
  }
  ~SessionOverBackend() override {
    if (module != nullptr) FreeLibrary(module);
  }
  BOOL Call(void* handle, DWORD code, const wchar_t* in, std::wstring* out, BYTE* pIn = nullptr, size_t sizeIn = 0,
            BYTE* pOut = nullptr, size_t* sizeOut = nullptr, std::wstring* result = nullptr) {
    BSTR o = nullptr, r = nullptr;
    const BOOL ok = control(handle, code, in, out ? &o : nullptr, pIn, sizeIn, pOut, sizeOut, &r);
    if (out) *out = Take(o);
    const std::wstring doc = Take(r);
    if (result) *result = doc;
    return ok;
  }

  HMODULE module = nullptr;
  ControlProc control = nullptr;
};

TEST_P(SessionOverBackend, FindOpenReadDocumentsChangeASettingAndReadAButton) {
  ASSERT_NE(control, nullptr) << GetLastError();
  std::wstring list;
  ASSERT_TRUE(Call(nullptr, ZELLLD_CC_GET_SCANNERS, nullptr, &list));
  EXPECT_NE(list.find(L"<![CDATA[" + scanner.path + L"]]>"), std::wstring::npos) << ::testing::PrintToString(list);
  // Discovery installed the scanner it found: its device key holds its instance identifier.
  EXPECT_FALSE(platform::pnp::FindDeviceKey(scanner.device->Identity()).empty());

  scanner.device->ClearTranscript();
  BYTE out[8] = {};
  size_t size = sizeof out;
  std::wstring result;
  ASSERT_TRUE(Call(nullptr, ZELLLD_CC_OPEN, scanner.path.c_str(), nullptr, nullptr, 0, out, &size, &result))
      << ::testing::PrintToString(result);
  void* handle = nullptr;
  std::memcpy(&handle, out, sizeof handle);
  // The open drains the bulk-in pipe between two resets of both pipes; its last read times out
  // and is cancelled.
  const std::vector<DWORD> resets = scanner.Resets();
  ASSERT_GE(resets.size(), 4u);
  EXPECT_EQ(std::vector<DWORD>(resets.begin(), resets.begin() + 4),
            (std::vector<DWORD>{WRITE_DATA_PIPE, READ_DATA_PIPE, WRITE_DATA_PIPE, READ_DATA_PIPE}));
  EXPECT_GE(scanner.Count(SimOperation::BulkIn, ERROR_OPERATION_ABORTED), 1u);

  std::wstring info;
  ASSERT_TRUE(Call(handle, ZELLLD_CC_INFO, nullptr, &info));
  EXPECT_NE(info.find(L"\t<SeparationRollerScanCount>1520</SeparationRollerScanCount>\r\n"), std::wstring::npos);

  const wchar_t* change =
      L"<Scanner><HardwareSettings><SleepTimeout><Range><Value>30</Value></Range></SleepTimeout>"
      L"</HardwareSettings></Scanner>";
  Call(handle, ZELLLD_CC_SET_CURRENT, change, nullptr, nullptr, 0, nullptr, nullptr, &result);
  EXPECT_EQ(scanner.model->State().nvm.powerSavingTime, 30) << ::testing::PrintToString(result);
  ASSERT_TRUE(Call(handle, ZELLLD_CC_INFO, nullptr, &info));
  EXPECT_NE(info.find(L"\t<PowerSaveTimeout>30</PowerSaveTimeout>\r\n"), std::wstring::npos);

  // The button thread waits for the device's event on the interrupt pipe.
  DWORD timeout = 5000;
  ASSERT_TRUE(Call(handle, ZELLLD_CC_LOCK, nullptr, nullptr, reinterpret_cast<BYTE*>(&timeout), 4));
  // Bounded in real time: the button thread's requests cross a socket or libusb's event handling.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (scanner.device->PendingRequests(SimOperation::WaitEvent) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no wait for a device event reached the device";
    std::this_thread::yield();
  }
  const BYTE press[16] = {0x81, 2, 0, 0, 0, 0, 3};
  scanner.device->SendEvent(press, sizeof press);
  std::wstring buttons;
  for (;;) {
    ASSERT_TRUE(Call(handle, ZELLLD_CC_POLL_BUTTONS, nullptr, &buttons));
    if (buttons != L"<Buttons>\r\n</Buttons>") break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the press never reached the driver";
    std::this_thread::yield();
  }
  EXPECT_NE(buttons.find(L"<Button ID=\"2\">\r\n<Event Function=\"3\">Short</Event>"), std::wstring::npos);

  EXPECT_TRUE(Call(handle, ZELLLD_CC_UNLOCK, nullptr, nullptr));
  EXPECT_TRUE(Call(handle, ZELLLD_CC_CLOSE, nullptr, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionOverBackend, ::testing::Values(Backend::Socket, Backend::Usbfs),
                         [](const auto& info) { return BackendName(info.param); });

// ---- scans through the exports --------------------------------------------------------------

struct ScanCase {
  const char* name;
  std::vector<std::string> args;
  unsigned sides;  // side files written per page
};

const ScanCase kScans[] = {
    {"SimplexGrey", {"--simplex", "--mode", "grey", "--resolution", "150", "--pages", "1"}, 1},
    {"DuplexLineArt", {"--duplex", "--mode", "lineart", "--resolution", "150", "--pages", "1"}, 2},
    {"SimplexColourJpeg", {"--simplex", "--mode", "colour", "--resolution", "150", "--jpeg", "80", "--pages", "1"}, 1},
};

class ScanOverBackend : public BackendTest, public ::testing::TestWithParam<std::tuple<Backend, ScanCase>> {
 protected:
  ScanOverBackend() : BackendTest(std::get<0>(GetParam()), 2) {}
};

TEST_P(ScanOverBackend, ScansOnePage) {
  const ScanCase& c = std::get<1>(GetParam());
  std::string error;
  auto client = tools::DriverClient::Load(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll", error);
  ASSERT_NE(client, nullptr) << error;
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--out", root.Path() + "/out"});
  tools::ScanOptions options;
  ASSERT_EQ(tools::ParseScanOptions(args, options, error), tools::ParseResult::Ok) << error;
  std::ostringstream out, err;
  tools::ScanJob job(*client, options, out, err);
  const int exitCode = job.Run();
  ASSERT_EQ(exitCode, tools::kExitScanned) << err.str() << out.str();
  EXPECT_EQ(job.PagesScanned(), 1u);
  EXPECT_EQ(job.FilesWritten().size(), 2u * c.sides) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanOverBackend,
                         ::testing::Combine(::testing::Values(Backend::Socket, Backend::Usbfs),
                                            ::testing::ValuesIn(kScans)),
                         [](const auto& info) {
                           return BackendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- the channel's faults under the command layer -------------------------------------------

enum class Command { TestUnitReady, Inquiry };  // TEST UNIT READY in the classic framing only

struct FaultCase {
  const char* name;
  bool newFraming;
  Command command;
  std::optional<SimFault> deviceFault;  // on the device, over both backends
  std::optional<SimFault> socketFault;  // the socket backend's form of a fault the usbfs handler gives
  std::optional<UrbFault> urbFault;     // a URB status that only a real bus gives
  bool ok;                  // the command's answer
  DWORD lastIoError;        // the channel's Win32 error after the command
  DWORD lastError;          // the driver's code
  size_t opens;             // opens of the device during the command
  std::vector<DWORD> resets;  // pipes reset during the command
};

using Op = SimOperation;
using Act = SimFaultAction;

const std::vector<DWORD> kDataResets = {READ_DATA_PIPE, WRITE_DATA_PIPE};

const FaultCase kFaults[] = {
    {"NoFaultNew", true, Command::Inquiry, {}, {}, {}, true, 0, 0, 0, {}},
    {"NoFaultClassic", false, Command::Inquiry, {}, {}, {}, true, 0, 0, 0, {}},
    // The data read is never answered: the channel's time-out, the cancel, 258 and 0x8001.
    {"TimeOut", true, Command::Inquiry, SimFault{.operation = Op::BulkIn, .action = Act::PendForever}, {}, {}, false,
     WAIT_TIMEOUT, 0x8001, 0, kDataResets},
    // A stall of bulk in: 31, 0x8000, and the pipe resets clear the halt.
    {"StallOnBulkIn", true, Command::Inquiry, {}, SimFault{.operation = Op::BulkIn, .action = Act::Fail},
     UrbFault{UrbPipe::BulkIn, -EPIPE}, false, ERROR_GEN_FAILURE, 0x8000, 0, kDataResets},
    // A babble (more data than the read asked for) and a protocol error are general failures.
    {"OverflowOnBulkIn", true, Command::Inquiry, {}, SimFault{.operation = Op::BulkIn, .action = Act::Fail},
     UrbFault{UrbPipe::BulkIn, -EOVERFLOW}, false, ERROR_GEN_FAILURE, 0x8000, 0, kDataResets},
    {"ProtocolErrorOnBulkIn", true, Command::Inquiry, {}, SimFault{.operation = Op::BulkIn, .action = Act::Fail},
     UrbFault{UrbPipe::BulkIn, -EPROTO}, false, ERROR_GEN_FAILURE, 0x8000, 0, kDataResets},
    // A short status (2 of 3 bytes) moves without a Win32 error: the command fails with 1.
    {"ShortStatus", true, Command::Inquiry,
     SimFault{.operation = Op::BulkIn, .action = Act::Short, .length = 2, .skip = 1}, {}, {}, false, 0, 1, 0,
     kDataResets},
    // A short data phase is accepted; the status follows.
    {"ShortData", true, Command::Inquiry, SimFault{.operation = Op::BulkIn, .action = Act::Short, .length = 40}, {},
     {}, true, 0, 0, 0, {}},
    // A stall of the classic command write: the write pipe is reset and the write tried again.
    {"StallOnClassicCommand", false, Command::TestUnitReady, {},
     SimFault{.operation = Op::BulkOut, .action = Act::Fail}, UrbFault{UrbPipe::BulkOut, -EPIPE}, true,
     ERROR_GEN_FAILURE, 0, 0, {WRITE_DATA_PIPE}},
    // A classic command write that finds the device gone for a moment: closed, opened again,
    // written again.
    {"DisconnectedForAMoment", false, Command::TestUnitReady, {},
     SimFault{.operation = Op::BulkOut, .action = Act::Fail, .error = ERROR_DEVICE_NOT_CONNECTED},
     UrbFault{UrbPipe::BulkOut, -ENODEV}, true, ERROR_DEVICE_NOT_CONNECTED, 0, 1, {}},
    // The device removed during the data read: 1167, 0x8000; the resets find no device.
    {"RemovedDuringRead", true, Command::Inquiry, SimFault{.operation = Op::BulkIn, .action = Act::Disconnect}, {}, {},
     false, ERROR_DEVICE_NOT_CONNECTED, 0x8000, 0, {}},
    // Removed during a classic command write: the reopen finds no device.
    {"RemovedDuringClassicCommand", false, Command::TestUnitReady,
     SimFault{.operation = Op::BulkOut, .action = Act::Disconnect}, {}, {}, false, ERROR_DEVICE_NOT_CONNECTED,
     0x8000, 0, {}},
};

// The channel, keeping the Win32 error of the first transfer try that failed: a retry that
// succeeds, and the command layer's pipe resets after a failure, set its last error back to 0.
class RecordingChannel : public CUSBDevice {
 public:
  DWORD Read(LPVOID buffer, DWORD bytes, bool retry) override {
    const DWORD n = CUSBDevice::Read(buffer, bytes, retry);
    Note();
    return n;
  }
  DWORD Write(LPCVOID buffer, DWORD bytes, bool retry) override {
    const DWORD n = CUSBDevice::Write(buffer, bytes, retry);
    Note();
    return n;
  }
  bool DeviceIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                       bool retry) override {
    const bool ok = CUSBDevice::DeviceIoControl(code, in, inSize, out, outSize, returned, retry);
    Note();
    return ok;
  }
  bool IoErrorOccurred(DWORD error, int retry, int direction) override {
    if (firstError == 0) firstError = error;
    return CUSBDevice::IoErrorOccurred(error, retry, direction);
  }
  DWORD firstError = 0;

 private:
  void Note() {
    if (firstError == 0) firstError = m_dwLastIoError;
  }
};

class FaultOverBackend : public BackendTest, public ::testing::TestWithParam<std::tuple<Backend, FaultCase>> {
 protected:
  FaultOverBackend() : BackendTest(std::get<0>(GetParam())) {}
};

TEST_P(FaultOverBackend, GivesTheChannelsErrorAndTheDriversCode) {
  const Backend backend = std::get<0>(GetParam());
  const FaultCase& c = std::get<1>(GetParam());
  scanner.model->SetNewFraming(c.newFraming);
  RecordingChannel channel;
  channel.SetUniqueName(scanner.path);
  ASSERT_TRUE(channel.Open()) << channel.m_dwLastIoError;
  CAvisionInterface command;
  command.m_bNewProtocol = c.newFraming;
  ASSERT_TRUE(command.SetDeviceObject(&channel, SCANNER_DEVICE_USB));
  scanner.device->ClearTranscript();

  if (c.deviceFault) scanner.device->InjectFault(*c.deviceFault);
  if (backend == Backend::Socket && c.socketFault) scanner.device->InjectFault(*c.socketFault);
  if (backend == Backend::Usbfs && c.urbFault) scanner.plug->InjectUrbFault(*c.urbFault);

  AvisionInq inquiry{};
  bool ok = false;
  if (c.command == Command::TestUnitReady) ok = command.TestUnitReady();
  else ok = c.newFraming ? command.InquiryNew(&inquiry) : command.Inquiry(&inquiry);

  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(channel.firstError, c.lastIoError);
  EXPECT_EQ(ok ? 0u : command.m_dwLastError, c.lastError);
  EXPECT_EQ(scanner.Count(SimOperation::Open), c.opens);
  EXPECT_EQ(scanner.Resets(), c.resets);
  // Nothing stays pending on the device: a request that timed out was cancelled.
  EXPECT_EQ(scanner.device->PendingRequests(SimOperation::BulkIn), 0u);
  if (c.ok && c.command == Command::Inquiry) {
    EXPECT_EQ(inquiry.ProductQualifier, 6);
  }

  if (scanner.device->IsPresent()) {
    // The pipes are clean again: the next command goes through.
    AvisionInq again{};
    EXPECT_TRUE(c.newFraming ? command.InquiryNew(&again) : command.Inquiry(&again)) << command.m_dwLastError;
    if (backend == Backend::Usbfs) {
      EXPECT_FALSE(scanner.plug->Halted(kBulkInEndpoint));
    }
  }
  channel.Close();
}

INSTANTIATE_TEST_SUITE_P(Backends, FaultOverBackend,
                         ::testing::Combine(::testing::Values(Backend::Socket, Backend::Usbfs),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return BackendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace lmn45::sim::usbfs
