// The driver's command object on a simulated LMN45 in this process, for tests of what the
// simulator's image reads and feeder conditions look like to the driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"
#include "platform/clock/Clock.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::sim::testing {

// The driver's command object on a simulated LMN45 in this process.
class CommandObjectFixture : public ::testing::Test {
 protected:
  CommandObjectFixture() {
    model = std::make_shared<ScannerModel>();
    device = SimDevice::Create(L"SCANSENSE1", model);
    plug = std::make_unique<SimInProcessPlug>(device);
    channel.SetUniqueName(platform::usb::DeviceInterfacePath(device->Identity()));
    channel.Open();
    scanner.SetDeviceObject(&channel, SCANNER_DEVICE_USB);
    UseFraming(true);
  }

  void UseFraming(bool bNew) {
    model->SetNewFraming(bNew);
    scanner.m_bNewProtocol = bNew;
    // The classic REQUEST SENSE carries the extended values only in its long form.
    scanner.m_bLongSense = !bNew;
  }

  // A grey (ImageComp 2) or colour (5) window of the feeder, both sides when duplex.
  bool SetWindow(DWORD bytesPerLine, DWORD lines, bool duplex, BYTE imageComp = 2) {
    AvisionWindowParams params{};
    params.Data.Length = 62;
    params.Desc.ImageComp = imageComp;
    params.Desc.ADF = 0x80;
    params.Desc.SetCapEx1 = duplex ? 0x10 : 0x00;
    params.Desc.PixelNum = WORD(bytesPerLine);
    params.Desc.HiBytePixelNum = BYTE(bytesPerLine >> 16);
    params.Desc.LineNum = WORD(lines);
    params.Desc.HiByteLineNum = BYTE(lines >> 16);
    return scanner.m_bNewProtocol ? scanner.SetWindowNew(&params) : scanner.SetWindow(&params);
  }

  struct ReadResult {
    bool result = false;
    DWORD delivered = 0, sense1 = 0, sense2 = 0, sense3 = 0, failedCount = 0;
    BYTE end = 0, second = 0;
    DWORD lastError = 0;
    std::vector<BYTE> data;
  };
  ReadResult Read(DWORD length) {
    ReadResult r;
    r.data.assign(length, 0);
    r.sense1 = r.sense2 = r.sense3 = 0xEEEEEEEE;
    r.result = scanner.ReadImageData(r.data.data(), length, &r.delivered, &r.end, &r.sense1, &r.sense2, &r.sense3,
                                     &r.failedCount, &r.second);
    r.lastError = scanner.m_dwLastError;
    r.data.resize(r.delivered);
    return r;
  }

  lmn45::testing::TempRoot root;
  platform::clock::ManualClock clock;
  std::shared_ptr<ScannerModel> model;
  std::shared_ptr<SimDevice> device;
  std::unique_ptr<SimInProcessPlug> plug;
  CUSBDevice channel;
  CAvisionInterface scanner;
};

}  // namespace lmn45::sim::testing
