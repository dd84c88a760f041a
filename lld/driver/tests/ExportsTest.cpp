// The driver as its callers use it: lmn45lld loaded from the drive tree by LoadLibraryW, its two
// exports found by name, a simulated scanner opened, its documents read, a setting changed and
// a button press read.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "platform/base/Bstr.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/transport/SimDevice.h"

namespace {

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

  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  lmn45::platform::clock::ManualClock clock;
  std::shared_ptr<lmn45::sim::ScannerModel> model;
  std::shared_ptr<lmn45::sim::SimDevice> device;
  std::unique_ptr<lmn45::sim::SimInProcessPlug> plug;
  std::wstring path;
  HANDLE powerOn = nullptr;
  HMODULE module = nullptr;
  ControlProc control = nullptr;
  ReadProc read = nullptr;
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
  while (device->PendingRequests(lmn45::sim::SimOperation::WaitEvent) == 0) std::this_thread::yield();
  const BYTE press[16] = {0x81, 2, 0, 0, 0, 0, 3};
  device->SendEvent(press, sizeof press);
  std::wstring buttons;
  do {
    ASSERT_TRUE(Call(handle, ZELLLD_CC_POLL_BUTTONS, nullptr, &buttons));
  } while (buttons == L"<Buttons>\r\n</Buttons>" && (std::this_thread::yield(), true));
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

TEST_F(ExportsTest, UnloadWithoutCloseEndsTheSession) {
  ASSERT_NE(control, nullptr);
  BYTE out[8] = {};
  size_t size = sizeof out;
  ASSERT_TRUE(Call(nullptr, ZELLLD_CC_OPEN, path.c_str(), nullptr, nullptr, 0, out, &size));
  while (device->PendingRequests(lmn45::sim::SimOperation::WaitEvent) == 0) std::this_thread::yield();
  ASSERT_TRUE(FreeLibrary(module));
  module = nullptr;
  // The session's channel and the button thread's wait are gone with the unload.
  EXPECT_EQ(device->OpenChannels(), 0u);
}

}  // namespace
