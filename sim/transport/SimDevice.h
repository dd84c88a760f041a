// A simulated scanner's USB interface: a present device (platform/usb/UsbDevice.h) with the pipe
// behaviour of the real one, a device model behind it (SimDeviceModel.h), faults chosen by tests
// and a transcript of every transfer.
//
// In a test:
//   auto device = SimDevice::Create(L"SER0001", std::make_shared<MyModel>());
//   SimInProcessPlug plug(device);   // now SetupDi* finds it and CreateFileW opens it
//   device->InjectFault({SimOperation::BulkIn, SimFaultAction::PendForever});
//   ... run the driver ...
//   EXPECT_EQ(device->Transcript()[0].data, expectedCommandBytes);
//
// The transcript keeps the newest transfers only (SetTranscriptLimit), so that a device that
// serves pages for a long time does not keep every block it ever moved.
//
// The same device serves other processes through the lmn45sim daemon (sim/daemon).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/UsbDevice.h"
#include "sim/transport/SimDeviceModel.h"

namespace lmn45::sim {

enum class SimOperation : uint8_t { Open, BulkIn, BulkOut, Control, ResetPipe, WaitEvent };

enum class SimFaultAction : uint8_t {
  Fail,              // the request fails at once with `error` (Open: the open fails with it)
  PendThenComplete,  // the request goes pending and then completes as it would have
  PendForever,       // the request stays pending until the host cancels it (a time-out)
  Short,             // BulkIn or BulkOut moves at most `length` bytes
  Disconnect,        // the device is unplugged: this request and every other one fail with
                     // ERROR_DEVICE_NOT_CONNECTED, opens with ERROR_FILE_NOT_FOUND, until Replug
};

// One fault: it hits the operation's requests after `skip` of them have passed, `count` times.
struct SimFault {
  SimOperation operation = SimOperation::BulkIn;
  SimFaultAction action = SimFaultAction::Fail;
  DWORD error = 31;  // ERROR_GEN_FAILURE
  DWORD length = 0;
  unsigned skip = 0;
  unsigned count = 1;
};

// One finished request, in the order of completion.
struct SimTransfer {
  unsigned channel = 0;      // which open of the device (1, 2, ... in open order)
  SimOperation operation = SimOperation::BulkIn;
  DWORD pipe = 0;            // ResetPipe
  UsbSetupPacket setup;      // Control
  DWORD requested = 0;       // bytes asked for (in) or offered (out)
  std::vector<BYTE> data;    // bytes that moved: taken by the device (out) or given to the host (in)
  DWORD error = 0;           // the request's outcome; ERROR_OPERATION_ABORTED when cancelled
};

class SimDevice final : public platform::usb::IUsbDevice,
                        public ISimDevicePort,
                        public std::enable_shared_from_this<SimDevice> {
 public:
  // A device of the model's USB identifiers (platform/usb/ModelUsbIds.h). The serial must be a
  // valid interface-path instance (IsValidSerial); null otherwise.
  static std::shared_ptr<SimDevice> Create(const std::wstring& serial, std::shared_ptr<ISimDeviceModel> model);
  ~SimDevice() override;

  // IUsbDevice
  platform::usb::UsbDeviceIdentity Identity() const override;
  bool IsPresent() const override;
  DWORD Open(std::unique_ptr<platform::usb::IUsbChannel>& channel) override;

  // ISimDevicePort
  void QueueBulkIn(const BYTE* data, size_t size) override;
  void MoveBulkIn(std::vector<BYTE> data) override;
  void SendEvent(const BYTE* data, size_t size) override;
  size_t QueuedBulkInBytes() const override;

  void InjectFault(const SimFault& fault);
  void ClearFaults();
  // The kept transfers, oldest first.
  std::vector<SimTransfer> Transcript() const;
  void ClearTranscript();
  // Bounds the transcript: when a new transfer would make it hold more than `entries` transfers
  // or more than `dataBytes` bytes of data, the oldest are dropped first (the newest transfer is
  // always kept, whatever its size). Entries 0 switches the transcript off. A smaller limit
  // applies to what is kept already.
  void SetTranscriptLimit(size_t entries, size_t dataBytes);
  static constexpr size_t kDefaultTranscriptEntries = 16384;
  static constexpr size_t kDefaultTranscriptBytes = size_t(64) << 20;
  // Requests of one operation that are pending now.
  size_t PendingRequests(SimOperation operation) const;
  // Opens that are still open.
  size_t OpenChannels() const;
  // Unplugged: every pending and later request fails with ERROR_DEVICE_NOT_CONNECTED and the
  // device is not present; Replug makes it present again for new opens (old handles stay dead).
  void Unplug();
  void Replug();
  // Called with false when the device is unplugged (by Unplug, a Disconnect fault or its model)
  // and with true when it is plugged in again, once per change, after the device's lock is let
  // go, on the thread that made the change.
  void SetPresenceListener(std::function<void(bool present)> listener);

  ISimDeviceModel& Model() { return *m_model; }

 private:
  class Channel;
  struct Pending;
  friend class Channel;
  SimDevice(std::wstring serial, std::shared_ptr<ISimDeviceModel> model);

  // All of these run with the device's lock held.
  const SimFault* TakeFault(SimOperation operation);
  void Submit(const std::shared_ptr<Pending>& pending);
  void Process(const std::shared_ptr<Pending>& pending);
  void ServeReads();
  void ServeWaits();
  void Finish(const std::shared_ptr<Pending>& pending, DWORD error, std::vector<BYTE> data, DWORD transferred);
  // Takes a pending request of the channel: the one with the id, or any when id is 0.
  bool RemovePending(Channel* channel, uint64_t id, std::shared_ptr<Pending>& found);
  void Cancel(Channel* channel, uint64_t id);
  void DropChannel(Channel* channel);
  void UnplugLocked();
  void NotePresence(bool present);
  void Record(SimTransfer record);
  void TrimTranscript();
  void QueueLocked(std::vector<BYTE> data);
  // The thread that completes PendThenComplete requests after their submission returned.
  void BusLoop();

  struct State;
  std::unique_ptr<State> m_state;
  std::wstring m_serial;
  std::shared_ptr<ISimDeviceModel> m_model;
  SimFault m_firedFault;
};

// Keeps a simulated device present in this process while it lives.
class SimInProcessPlug {
 public:
  explicit SimInProcessPlug(std::shared_ptr<SimDevice> device);
  ~SimInProcessPlug();
  SimInProcessPlug(const SimInProcessPlug&) = delete;
  SimInProcessPlug& operator=(const SimInProcessPlug&) = delete;
  bool Plugged() const { return m_token != nullptr; }

 private:
  std::shared_ptr<void> m_token;
};

}  // namespace lmn45::sim
