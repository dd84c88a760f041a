// The driver as its callers use it: lmn45lld loaded from the drive tree by LoadLibraryW, its two
// exports found by name, a simulated scanner opened, its documents read, a setting changed and
// a button press read; and the unload, which must not return while a thread of the driver runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/driver/tests/TestSync.h"
#include "platform/base/Bstr.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/transport/SimDevice.h"

namespace {

using lmn45::driver::testing::TestPoints;
using lmn45::driver::testing::WaitFor;

typedef BOOL (*ControlProc)(void*, DWORD, const wchar_t*, BSTR*, BYTE*, size_t, BYTE*, size_t*, BSTR*);
typedef BOOL (*ReadProc)(void*, BYTE*, size_t*, BSTR*, DWORD*);

std::wstring Take(BSTR& text) {
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  text = nullptr;
  return value;
}

class ExportsTest : public ::testing::Test {
 protected:
  ExportsTest() {
    model = std::make_shared<lmn45::sim::ScannerModel>();
    device = lmn45::sim::SimDevice::Create(L"EXP0001", model);
    plug = std::make_unique<lmn45::sim::SimInProcessPlug>(device);
    lmn45::platform::pnp::EnsureDeviceKey(device->Identity());
    path = lmn45::platform::usb::DeviceInterfacePath(device->Identity());
    powerOn = CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(path).c_str());
    // The button thread's start and stop are waits for a thread of this process, not for the
    // device: they get real time rather than the test clock's short grace, so that a loaded
    // machine does not make the driver give up on the thread.
    clock.SetWaitGrace(lmn45::driver::testing::kWaitBound);
    module = LoadLibraryW(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll");
    if (module != nullptr) {
      control = reinterpret_cast<ControlProc>(GetProcAddress(module, "Control"));
      read = reinterpret_cast<ReadProc>(GetProcAddress(module, "Read"));
    }
  }
  ~ExportsTest() override {
    if (module != nullptr) FreeLibrary(module);
    CloseHandle(powerOn);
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
  void* Open() {
    BYTE out[8] = {};
    size_t size = sizeof out;
    std::wstring result;
    EXPECT_TRUE(Call(nullptr, ZELLLD_CC_OPEN, path.c_str(), nullptr, nullptr, 0, out, &size, &result))
        << ::testing::PrintToString(result);
    void* handle = nullptr;
    std::memcpy(&handle, out, sizeof handle);
    return handle;
  }
  bool ButtonThreadWaits() {
    return WaitFor([&] { return device->PendingRequests(lmn45::sim::SimOperation::WaitEvent) != 0; });
  }
  // Unloads the driver on a thread of its own while a thread of the driver is held at the test
  // point `held`; true when the unload then waits for that thread. When it does not, the thread
  // stays held for good (the driver's code it would run may be gone).
  bool UnloadWaitsFor(const std::string& held) {
    HMODULE freed = module;
    module = nullptr;
    unloader = std::thread([freed] {
      FreeLibrary(freed);
      lmn45::platform::TestPoint("test.FreeLibraryReturned");
    });
    // The thread gets to the held point (the unload's stop may pass its bound before), and the
    // unload must then be waiting for it.
    std::string first = points->WaitForAny({held, "test.FreeLibraryReturned"});
    if (first == held) first = points->WaitForAny({"WaitForModuleThreads", "test.FreeLibraryReturned"});
    if (first == "WaitForModuleThreads") return true;
    ADD_FAILURE() << "the unload did not wait for the thread held at " << held << " (" << first << ")";
    points.release();
    unloader.detach();
    return false;
  }
  // Lets the held thread go and waits for the unload to return.
  void FinishUnload(const std::string& held) {
    points->Release(held);
    EXPECT_TRUE(points->WaitPassed("test.FreeLibraryReturned")) << "FreeLibrary did not return";
    unloader.join();
  }

  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  lmn45::platform::clock::ManualClock clock;
  const std::chrono::milliseconds shortGrace = lmn45::platform::clock::WaitGrace();
  std::shared_ptr<lmn45::sim::ScannerModel> model;
  std::shared_ptr<lmn45::sim::SimDevice> device;
  std::unique_ptr<lmn45::sim::SimInProcessPlug> plug;
  std::wstring path;
  HANDLE powerOn = nullptr;
  HMODULE module = nullptr;
  ControlProc control = nullptr;
  ReadProc read = nullptr;
  std::unique_ptr<TestPoints> points = std::make_unique<TestPoints>();
  std::thread unloader;
};

TEST_F(ExportsTest, OpenReadDocumentsChangeASettingAndReadAButton) {
  ASSERT_NE(module, nullptr) << GetLastError();
  ASSERT_NE(control, nullptr);
  ASSERT_NE(read, nullptr);

  std::wstring list;
  ASSERT_TRUE(Call(nullptr, ZELLLD_CC_GET_SCANNERS, nullptr, &list));
  EXPECT_NE(list.find(L"<![CDATA[" + path + L"]]>"), std::wstring::npos) << ::testing::PrintToString(list);

  BYTE out[8] = {};
  size_t size = sizeof out;
  std::wstring result;
  ASSERT_TRUE(Call(nullptr, ZELLLD_CC_OPEN, path.c_str(), nullptr, nullptr, 0, out, &size, &result))
      << ::testing::PrintToString(result);
  ASSERT_EQ(size, 8u);
  void* handle = nullptr;
  std::memcpy(&handle, out, sizeof handle);
  EXPECT_EQ(result, L"<Result><ErrorCode>0</ErrorCode><Description>OK</Description></Result>");

  std::wstring info;
  ASSERT_TRUE(Call(handle, ZELLLD_CC_INFO, nullptr, &info));
  EXPECT_NE(info.find(L"\t<SeparationRollerScanCount>1520</SeparationRollerScanCount>\r\n"), std::wstring::npos);
  // The driver's own file version; the data source named by the device key is not installed.
  EXPECT_NE(info.find(L"\t<DriverVersion><![CDATA[1, 0, 0, 1]]></DriverVersion>\r\n"), std::wstring::npos) << info;
  EXPECT_NE(info.find(L"\t<TWAINDSVersion><![CDATA[X, X, X, X]]></TWAINDSVersion>\r\n"), std::wstring::npos);

  std::wstring supported, current;
  ASSERT_TRUE(Call(handle, ZELLLD_CC_GET_SUPPORTED, nullptr, &supported));
  EXPECT_NE(supported.find(L"<SleepTimeout>"), std::wstring::npos);
  ASSERT_TRUE(Call(handle, ZELLLD_CC_GET_CURRENT, nullptr, &current));

  const wchar_t* change =
      L"<Scanner><HardwareSettings><SleepTimeout><Range><Value>30</Value></Range></SleepTimeout>"
      L"</HardwareSettings></Scanner>";
  Call(handle, ZELLLD_CC_SET_CURRENT, change, nullptr, nullptr, 0, nullptr, nullptr, &result);
  EXPECT_EQ(model->State().nvm.powerSavingTime, 30) << ::testing::PrintToString(result);
  ASSERT_TRUE(Call(handle, ZELLLD_CC_INFO, nullptr, &info));
  EXPECT_NE(info.find(L"\t<PowerSaveTimeout>30</PowerSaveTimeout>\r\n"), std::wstring::npos);

  DWORD timeout = 5000;
  ASSERT_TRUE(Call(handle, ZELLLD_CC_LOCK, nullptr, nullptr, reinterpret_cast<BYTE*>(&timeout), 4));
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  const BYTE press[16] = {0x81, 2, 0, 0, 0, 0, 3};
  device->SendEvent(press, sizeof press);
  std::wstring buttons;
  ASSERT_TRUE(WaitFor([&] {
    EXPECT_TRUE(Call(handle, ZELLLD_CC_POLL_BUTTONS, nullptr, &buttons));
    return buttons != L"<Buttons>\r\n</Buttons>";
  })) << "the press never reached the poll";
  EXPECT_NE(buttons.find(L"<Button ID=\"2\">\r\n<Event Function=\"3\">Short</Event>"), std::wstring::npos);

  BYTE block[64];
  size_t blockSize = sizeof block;
  BSTR meta = nullptr;
  DWORD boundary = 0;
  EXPECT_FALSE(read(handle, block, &blockSize, &meta, &boundary));
  // A buffer below one line is refused with the driver's result document.
  EXPECT_NE(Take(meta).find(L"<ErrorCode>32773</ErrorCode>"), std::wstring::npos);

  EXPECT_TRUE(Call(handle, ZELLLD_CC_UNLOCK, nullptr, nullptr));
  EXPECT_TRUE(Call(handle, ZELLLD_CC_CLOSE, nullptr, nullptr));
  EXPECT_FALSE(Call(handle, ZELLLD_CC_INFO, nullptr, &info, nullptr, 0, nullptr, nullptr, &result));
  EXPECT_NE(result.find(L"<ErrorCode>32771</ErrorCode>"), std::wstring::npos);
}

// The session is left open: the unload closes it and stops the button thread. The thread is held
// inside its wait once told to end, past its stop's bound: FreeLibrary must wait for it rather
// than let the driver's code go while the thread still runs it.
TEST_F(ExportsTest, UnloadWithoutCloseEndsTheSession) {
  ASSERT_NE(control, nullptr);
  ASSERT_NE(Open(), nullptr);
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  points->Hold("ButtonsThread.WaitEnded");
  clock.SetWaitGrace(shortGrace);  // the stop's bound passes while the thread is held
  if (!UnloadWaitsFor("ButtonsThread.WaitEnded")) return;
  EXPECT_EQ(device->OpenChannels(), 1u) << "only the button thread's own channel is left";
  FinishUnload("ButtonsThread.WaitEnded");
  // The session's channel and the button thread's wait are gone with the unload.
  EXPECT_EQ(device->OpenChannels(), 0u);
  EXPECT_EQ(device->PendingRequests(lmn45::sim::SimOperation::WaitEvent), 0u);
}

// A caller that has read image data and then unloads the driver without a close: the unload
// still ends the session.
TEST_F(ExportsTest, UnloadAfterAReadEndsTheSession) {
  ASSERT_NE(control, nullptr);
  model->SetPageSource(std::make_unique<lmn45::sim::ModelPageSource>(*model, 1));
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  DWORD timeout = 0;
  ASSERT_TRUE(Call(handle, ZELLLD_CC_LOCK, nullptr, nullptr, reinterpret_cast<BYTE*>(&timeout), 4));
  std::vector<BYTE> block(1 << 20);
  size_t size = block.size();
  BSTR meta = nullptr;
  DWORD boundary = 0;
  const BOOL ok = read(handle, block.data(), &size, &meta, &boundary);
  const std::wstring document = Take(meta);
  ASSERT_TRUE(ok) << ::testing::PrintToString(document);
  EXPECT_NE(document.find(L"<ImageSize>"), std::wstring::npos) << ::testing::PrintToString(document);
  ASSERT_TRUE(FreeLibrary(module));
  module = nullptr;
  EXPECT_EQ(GetModuleHandleW(L"lmn45lld.dll"), nullptr);
  EXPECT_EQ(device->OpenChannels(), 0u) << "the unload left the session open";
}

// A button thread that has not made its first request when the open's wait for it ends is told to
// end and left behind (it cannot be ended by force); the open succeeds without it, and the
// unload waits until that thread has ended.
TEST_F(ExportsTest, AButtonThreadThatStartsLateIsEndedAndTheUnloadWaitsForIt) {
  ASSERT_NE(control, nullptr);
  points->Hold("ButtonsThread.Started");
  clock.SetWaitGrace(shortGrace);
  const ULONGLONG before = clock.Now();
  ASSERT_NE(Open(), nullptr);
  EXPECT_GE(clock.Now() - before, 1000u) << "the open waited its full time for the thread";
  EXPECT_TRUE(points->Passed("ButtonsThread.Started"));
  EXPECT_EQ(device->PendingRequests(lmn45::sim::SimOperation::WaitEvent), 0u);
  if (!UnloadWaitsFor("ButtonsThread.Started")) return;
  FinishUnload("ButtonsThread.Started");
  // The late thread saw that it was to end: it gave its channel and its request back.
  EXPECT_EQ(device->OpenChannels(), 0u);
  EXPECT_EQ(device->PendingRequests(lmn45::sim::SimOperation::WaitEvent), 0u);
}

}  // namespace
