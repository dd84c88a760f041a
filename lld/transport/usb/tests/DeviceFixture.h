// A channel on a simulated scanner plugged into the test's process, with the test clock and a
// log object that keeps every line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/log/testing/FakeLog.h"
#include "lld/transport/usb/Device.h"
#include "platform/clock/Clock.h"
#include "platform/testing/TempRoot.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::testing {

// A device that answers each read that finds nothing queued with `readAnswer` (when set).
class AnsweringModel : public sim::NullSimDeviceModel {
 public:
  void Attach(sim::ISimDevicePort* port) override { m_port = port; }
  void OnBulkInRequest(size_t) override {
    if (!readAnswer.empty()) m_port->QueueBulkIn(readAnswer.data(), readAnswer.size());
  }
  std::vector<BYTE> readAnswer;

 private:
  sim::ISimDevicePort* m_port = nullptr;
};

class DeviceFixture : public ::testing::Test {
 protected:
  DeviceFixture()
      : model(std::make_shared<AnsweringModel>()),
        device(sim::SimDevice::Create(L"CHAN0001", model)),
        plug(device),
        published(&log) {
    for (const wchar_t* feature : {L"Device Driver", L"USB Device"}) log.SetFlags(feature, LEC_ERROR | LEC_WARNING | LEC_INFO);
  }

  std::wstring Path() const { return platform::usb::DeviceInterfacePath(device->Identity()); }

  size_t Count(sim::SimOperation operation) const {
    auto t = device->Transcript();
    return static_cast<size_t>(
        std::count_if(t.begin(), t.end(), [&](const sim::SimTransfer& r) { return r.operation == operation; }));
  }
  // The pipes of the resets that succeeded, in order.
  std::vector<DWORD> Resets() const {
    std::vector<DWORD> pipes;
    for (const auto& r : device->Transcript()) {
      if (r.operation == sim::SimOperation::ResetPipe && r.error == 0) pipes.push_back(r.pipe);
    }
    return pipes;
  }
  bool Logged(const std::wstring& text) const {
    auto texts = log.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  TempRoot root;
  platform::clock::ManualClock clock;
  std::shared_ptr<AnsweringModel> model;
  std::shared_ptr<sim::SimDevice> device;
  sim::SimInProcessPlug plug;
  FakeLog log;
  PublishedLog published;
};

}  // namespace lmn45::testing
