// A command object bound to a simulated LMN45 in this process: the real USB channel on the
// device's interface path, the simulator's transport and the device model behind it, on the
// manual clock. The transcript of the transport shows every byte that moved.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"
#include "platform/clock/Clock.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::protocol::testing {

using sim::SimOperation;
using sim::SimTransfer;

class ProtocolFixture : public ::testing::Test {
 protected:
  explicit ProtocolFixture(bool bNewFraming = true, const wchar_t* serial = L"PROTO0001") {
    model = std::make_shared<sim::ScannerModel>();
    model->SetNewFraming(bNewFraming);
    device = sim::SimDevice::Create(serial, model);
    plug = std::make_unique<sim::SimInProcessPlug>(device);
    channel.SetUniqueName(platform::usb::DeviceInterfacePath(device->Identity()));
    channel.Open();
    scanner.m_bNewProtocol = bNewFraming;
    scanner.SetDeviceObject(&channel, SCANNER_DEVICE_USB);
    device->ClearTranscript();
  }

  void UseFraming(bool bNew) {
    model->SetNewFraming(bNew);
    scanner.m_bNewProtocol = bNew;
  }

  std::vector<SimTransfer> Transfers() const { return device->Transcript(); }
  // The command blocks of the transcript, in order (control data or bulk-out of 10 bytes that
  // carried a command, as the framing says).
  std::vector<std::vector<BYTE>> Commands() const {
    std::vector<std::vector<BYTE>> commands;
    for (const SimTransfer& t : device->Transcript()) {
      if (scanner.m_bNewProtocol ? t.operation == SimOperation::Control : IsClassicCommand(t)) {
        commands.push_back(t.data);
      }
    }
    return commands;
  }
  std::vector<DWORD> ResetPipes() const {
    std::vector<DWORD> pipes;
    for (const SimTransfer& t : device->Transcript()) {
      if (t.operation == SimOperation::ResetPipe) pipes.push_back(t.pipe);
    }
    return pipes;
  }

  ::lmn45::testing::TempRoot root;
  platform::clock::ManualClock clock;
  std::shared_ptr<sim::ScannerModel> model;
  std::shared_ptr<sim::SimDevice> device;
  std::unique_ptr<sim::SimInProcessPlug> plug;
  CUSBDevice channel;
  CAvisionInterface scanner;

 private:
  bool IsClassicCommand(const SimTransfer& t) const {
    // In the classic framing every command is a 10-byte bulk-out that follows a status read.
    if (t.operation != SimOperation::BulkOut || t.data.size() != 10) return false;
    return true;
  }
};

}  // namespace lmn45::protocol::testing
