// The driver against a simulated LMN45 in this process: a fresh root, the manual clock, the
// device plugged in with its device key, and the HAL service's power-on event signalled.
// Calls go through the same Control and Read code as the exports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/ModuleControl.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/driver/tests/TestSync.h"
#include "platform/base/Bstr.h"
#include "platform/clock/Clock.h"
#include "platform/devices/SetupApi.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::driver::testing {

// One Control call with its outputs.
struct CallResult {
  BOOL ok = FALSE;
  std::wstring result;  // the result document
  std::wstring out;     // pstrOut
  DWORD code() const {
    const size_t start = result.find(L"<ErrorCode>");
    return start == std::wstring::npos ? 0xFFFFFFFFu : static_cast<DWORD>(std::stoul(result.substr(start + 11)));
  }
};

inline std::wstring TakeBstr(BSTR& text) {
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  text = nullptr;
  return value;
}

class DriverFixture : public ::testing::Test {
 protected:
  explicit DriverFixture(const wchar_t* serial = L"DRV0001") {
    model = std::make_shared<sim::ScannerModel>();
    device = sim::SimDevice::Create(serial, model);
    plug = std::make_unique<sim::SimInProcessPlug>(device);
    platform::pnp::EnsureDeviceKey(device->Identity());
    path = platform::usb::DeviceInterfacePath(device->Identity());
    powerOn = CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(path).c_str());
  }
  ~DriverFixture() override {
    for (void* handle : opened) Call(handle, ZELLLD_CC_CLOSE);
    if (powerOn != nullptr) CloseHandle(powerOn);
  }

  CallResult Call(void* handle, DWORD code, const wchar_t* in = nullptr, bool wantOut = true, BYTE* pIn = nullptr,
                  size_t sizeIn = 0, BYTE* pOut = nullptr, size_t* sizeOut = nullptr) {
    CallResult r;
    BSTR out = nullptr;
    BSTR result = nullptr;
    r.ok = ControlImpl(handle, code, in, wantOut ? &out : nullptr, pIn, sizeIn, pOut, sizeOut, &result);
    r.result = TakeBstr(result);
    r.out = TakeBstr(out);
    return r;
  }
  CallResult CallWithU32(void* handle, DWORD code, const wchar_t* in, DWORD value) {
    return Call(handle, code, in, true, reinterpret_cast<BYTE*>(&value), sizeof value);
  }

  // Opens the device; the handle is closed by the fixture.
  void* Open() {
    BYTE out[8] = {};
    size_t size = sizeof out;
    CallResult r = Call(nullptr, ZELLLD_CC_OPEN, path.c_str(), true, nullptr, 0, out, &size);
    EXPECT_TRUE(r.ok) << ::testing::PrintToString(r.result);
    if (!r.ok) return nullptr;
    void* handle = nullptr;
    std::memcpy(&handle, out, sizeof handle);
    opened.push_back(handle);
    return handle;
  }
  void Close(void* handle) {
    EXPECT_TRUE(Call(handle, ZELLLD_CC_CLOSE).ok);
    std::erase(opened, handle);
  }
  CallResult Lock(void* handle, DWORD timeout) { return CallWithU32(handle, ZELLLD_CC_LOCK, nullptr, timeout); }
  // The button thread's start and stop are waits for a thread of this process, not for the
  // device: a test that needs the thread gives such waits real time rather than the test clock's
  // short grace, so that a loaded machine does not make the driver give up on the thread. (Such a
  // test then ends a wait for the device by advancing the clock.)
  void WaitForThreadsInRealTime() { clock.SetWaitGrace(kWaitBound); }
  bool ButtonThreadWaits() {
    return WaitFor([&] { return device->PendingRequests(sim::SimOperation::WaitEvent) != 0; });
  }
  DWORD Status(void* handle) {
    DWORD status = 0xFFFFFFFFu;
    size_t size = sizeof status;
    Call(handle, ZELLLD_CC_STATUS, nullptr, true, nullptr, 0, reinterpret_cast<BYTE*>(&status), &size);
    return status;
  }

  // The command blocks of the New framing that reached the device since the last clear.
  std::vector<std::vector<BYTE>> Commands() const {
    std::vector<std::vector<BYTE>> commands;
    for (const sim::SimTransfer& t : device->Transcript()) {
      if (t.operation == sim::SimOperation::Control && t.data.size() == 12) commands.push_back(t.data);
    }
    return commands;
  }
  size_t CountOpcode(BYTE opcode) const {
    size_t n = 0;
    for (const auto& c : Commands()) n += c[0] == opcode ? 1 : 0;
    return n;
  }

  ::lmn45::testing::TempRoot root{::lmn45::testing::TempRoot::Staged};
  platform::clock::ManualClock clock;
  std::shared_ptr<sim::ScannerModel> model;
  std::shared_ptr<sim::SimDevice> device;
  std::unique_ptr<sim::SimInProcessPlug> plug;
  std::wstring path;
  HANDLE powerOn = nullptr;
  std::vector<void*> opened;
};

}  // namespace lmn45::driver::testing
