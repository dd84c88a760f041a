// The usbfs testbed as libusb's Linux backend meets it: the fake scanner is found with its
// serial, opened through CreateFileW, and its pipes move bytes, events, stalls and resets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/WinError.h"

#include "platform/io/FileApi.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/LibusbDevice.h"
#include "platform/usb/UsbScan.h"
#include "sim/usbfs/UsbfsTestbed.h"

namespace lmn45::sim::usbfs {
namespace {

// Answers each read that finds nothing queued with `readAnswer` and keeps what was written.
class EchoModel : public NullSimDeviceModel {
 public:
  // The port is borrowed, not owned. OnBulkInRequest uses it without a check once readAnswer holds
  // bytes, so Attach has to run before the first read.
  void Attach(ISimDevicePort* port) override { m_port = port; }
  DWORD OnBulkOut(const BYTE* data, size_t size) override {
    // assign replaces what was there, so written holds the last transfer and not the sum of
    // several.
    written.assign(data, data + size);
    return 0;
  }
  void OnBulkInRequest(size_t) override {
    // With an empty readAnswer nothing is queued and the read stays pending. The unplug test
    // depends on this to have a read under way when the device leaves.
    if (!readAnswer.empty()) m_port->QueueBulkIn(readAnswer.data(), readAnswer.size());
  }
  std::vector<BYTE> readAnswer;
  std::vector<BYTE> written;

 private:
  ISimDevicePort* m_port = nullptr;
};

// Enumerates afresh on each call, so the answer reflects the bus at that moment and can be
// compared before and after an unplug.
bool Listed(const std::wstring& serial) {
  for (const auto& d : platform::usb::EnumerateLibusbDevices()) {
    if (d->Identity().serial == serial) return true;
  }
  return false;
}

// Members are destroyed in reverse order of declaration: plug goes first, then device and model,
// and root last. Keep that order when adding a member that refers to another.
class UsbfsTestbedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fatal assertion in SetUp makes gtest skip the test body, so the tests use testbed
    // without checking it again.
    testbed = UsbfsTestbed::Instance();
    ASSERT_NE(testbed, nullptr) << "not running under umockdev's preload library";
  }
  // A device of the model with the echoing model behind it, plugged into the testbed.
  void PlugDevice(const std::wstring& serial) {
    model = std::make_shared<EchoModel>();
    device = SimDevice::Create(serial, model);
    // The serial is narrowed character by character, which suits ASCII serials. Descriptors and
    // SimDevice must carry the same one, because the tests look the device up by it.
    plug = testbed->Plug(device, ModelDescriptors(std::string(serial.begin(), serial.end())));
  }
  HANDLE OpenDevice() {
    // The path is built from the identity of the member device, so PlugDevice has to come first.
    // The caller closes the handle.
    return platform::usb::OpenDeviceInterfacePath(platform::usb::DeviceInterfacePath(device->Identity()),
                                                  GENERIC_READ | GENERIC_WRITE, 0);
  }

  testing::TempRoot root;
  UsbfsTestbed* testbed = nullptr;
  std::shared_ptr<EchoModel> model;
  std::shared_ptr<SimDevice> device;
  std::unique_ptr<UsbfsPlug> plug;
};

TEST_F(UsbfsTestbedTest, TheScannerIsFoundOpenedAndMovesBytes) {
  // These locals hide the fixture's members of the same names. OpenDevice reads the member, which
  // is still null here, so the test opens the path itself.
  auto model = std::make_shared<EchoModel>();
  model->readAnswer = {1, 2, 3};
  auto device = SimDevice::Create(L"USBFS0001", model);
  auto plug = testbed->Plug(device, ModelDescriptors("USBFS0001"));
  bool found = false;
  for (const auto& d : platform::usb::EnumerateLibusbDevices()) found = found || d->Identity().serial == L"USBFS0001";
  ASSERT_TRUE(found);
  HANDLE file = platform::usb::OpenDeviceInterfacePath(
      platform::usb::DeviceInterfacePath(device->Identity()), GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  BYTE out[4] = {9, 8, 7, 6};
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(file, out, 4, &n, nullptr)) << GetLastError();
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(model->written, std::vector<BYTE>(out, out + 4));
  // The buffer is larger than the three-byte answer on purpose: the read has to complete short,
  // with n at 3, instead of waiting for 16 bytes.
  BYTE in[16] = {};
  EXPECT_TRUE(ReadFile(file, in, sizeof in, &n, nullptr)) << GetLastError();
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(in[2], 3);
  CloseHandle(file);
}

TEST_F(UsbfsTestbedTest, AStallLastsUntilThePipeIsReset) {
  PlugDevice(L"USBFS0002");
  model->readAnswer = {5};
  HANDLE file = OpenDevice();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  // -EPIPE is the status with which Linux reports a stalled endpoint.
  plug->InjectUrbFault({UrbPipe::BulkIn, -EPIPE});
  BYTE in[8];
  DWORD n = 0;
  // One fault is injected but two reads must fail. The second shows that the endpoint stays
  // halted, not just that a single transfer went wrong.
  for (int read = 0; read < 2; ++read) {
    EXPECT_FALSE(ReadFile(file, in, sizeof in, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  }
  EXPECT_TRUE(plug->Halted(kBulkInEndpoint));
  // The reset names the pipe by its type, not by its endpoint address; Halted is asked with the
  // address of the same pipe.
  DWORD pipe = READ_DATA_PIPE;
  EXPECT_TRUE(DeviceIoControl(file, IOCTL_RESET_PIPE, &pipe, sizeof pipe, nullptr, 0, &n, nullptr)) << GetLastError();
  EXPECT_FALSE(plug->Halted(kBulkInEndpoint));
  EXPECT_TRUE(ReadFile(file, in, sizeof in, &n, nullptr)) << GetLastError();
  EXPECT_EQ(n, 1u);
  CloseHandle(file);
}

TEST_F(UsbfsTestbedTest, AnUnpluggedDeviceEndsItsReadLeavesTheBusAndComesBack) {
  PlugDevice(L"USBFS0003");
  // Keeps the enumerated object alive across the unplug, so that a stale entry can be tried later.
  std::shared_ptr<platform::usb::IUsbDevice> listed;
  for (const auto& d : platform::usb::EnumerateLibusbDevices()) {
    if (d->Identity().serial == L"USBFS0003") listed = d;
  }
  ASSERT_NE(listed, nullptr);
  HANDLE file = OpenDevice();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  std::thread unplug([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the read is pending, so that Unplug interrupts a transfer in flight and not an
    // idle device. After 30 seconds it unplugs anyway, so a read that never shows up as pending
    // cannot hold this thread for ever.
    while (device->PendingRequests(SimOperation::BulkIn) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    device->Unplug();
  });
  BYTE in[8];
  DWORD n = 0;
  // The checks between starting the thread and joining it are EXPECT, not ASSERT: an early return
  // would destroy a joinable std::thread, which terminates the process.
  EXPECT_FALSE(ReadFile(file, in, sizeof in, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  unplug.join();
  // Checked before CloseHandle, so it is the ended read, and not the closing of the handle, that
  // must have given back its URBs.
  EXPECT_EQ(plug->UrbsInFlight(), 0u);
  CloseHandle(file);
  EXPECT_FALSE(Listed(L"USBFS0003"));
  EXPECT_EQ(OpenDevice(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Listed before it left, it is not found when opened now.
  std::unique_ptr<platform::usb::IUsbChannel> channel;
  EXPECT_EQ(listed->Open(channel), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(listed->IsPresent());

  // The same device, plug and serial return, but the old handle is closed, so reading needs a new
  // open. The model now has an answer, and this read completes with 7.
  device->Replug();
  EXPECT_TRUE(Listed(L"USBFS0003"));
  model->readAnswer = {7};
  file = OpenDevice();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(ReadFile(file, in, sizeof in, &n, nullptr)) << GetLastError();
  EXPECT_EQ(in[0], 7);
  CloseHandle(file);
}

TEST_F(UsbfsTestbedTest, TwoHandlesOnTheDeviceShareItsClaimedInterface) {
  PlugDevice(L"USBFS0004");
  model->readAnswer = {4};
  HANDLE first = OpenDevice();
  ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
  // usbfs gives an interface to one open file only; the second handle must not need its own.
  HANDLE second = OpenDevice();
  ASSERT_NE(second, INVALID_HANDLE_VALUE) << GetLastError();
  BYTE in[8];
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(second, in, sizeof in, &n, nullptr)) << GetLastError();
  // Closing the first handle must not release the interface under the second. The read that
  // follows would fail if the claim belonged to the handle that opened first.
  CloseHandle(first);
  EXPECT_TRUE(ReadFile(second, in, sizeof in, &n, nullptr)) << GetLastError();
  EXPECT_EQ(in[0], 4);
  CloseHandle(second);
  HANDLE again = OpenDevice();  // the last close released the interface
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(again);
}

// The name ends up in the serials and in the gtest case name, so it has to be unique and made of
// letters, digits or underscores.
struct MalformedCase {
  const char* name;
  MalformedDescriptors kind;
};

class MalformedDescriptorsTest : public UsbfsTestbedTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedDescriptorsTest, DiscoverySkipsTheDeviceWithALogLine) {
  const std::string serial = std::string("BAD") + GetParam().name;
  // The malformed device lives in locals because PlugDevice fills the fixture's members with the
  // well-formed one. Both stay plugged during the enumeration.
  auto bad = SimDevice::Create(std::wstring(serial.begin(), serial.end()), std::make_shared<EchoModel>());
  auto badPlug = testbed->Plug(bad, Malformed(GetParam().kind, serial));
  // Dropping the three letters of "BAD" leaves the case name: "BADTruncated" gives
  // "GOODTruncated", so the two serials of a case differ in their prefix alone.
  PlugDevice(L"GOOD" + std::wstring(serial.begin() + 3, serial.end()));
  ::testing::internal::CaptureStderr();
  // The capture spans just the enumeration, so the log line looked for below cannot come from
  // plugging the devices.
  const auto devices = platform::usb::EnumerateLibusbDevices();
  const std::string log = ::testing::internal::GetCapturedStderr();
  bool good = false;
  for (const auto& d : devices) {
    EXPECT_NE(d->Identity().serial, std::wstring(serial.begin(), serial.end()));
    good = good || d->Identity().serial == device->Identity().serial;
  }
  EXPECT_TRUE(good);  // the sound device next to it is found
  EXPECT_NE(log.find("skipping the scanner at " + badPlug->DevNode()), std::string::npos) << log;
  EXPECT_EQ(bad->OpenChannels(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MalformedDescriptorsTest,
                         ::testing::Values(MalformedCase{"NoBulkEndpoints", MalformedDescriptors::NoBulkEndpoints},
                                           MalformedCase{"NoInterfaces", MalformedDescriptors::NoInterfaces},
                                           MalformedCase{"Truncated", MalformedDescriptors::Truncated}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::sim::usbfs
