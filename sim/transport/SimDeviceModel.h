// The seam between the simulator's transport and the device model behind it.
//
// The transport (SimDevice) behaves like the scanner's USB interface: it takes the host's
// requests, keeps the bulk-in queue, answers pipe resets and cancels, injects faults and writes
// the transcript. It knows nothing of commands: every request that reaches the device is handed
// to the model through ISimDeviceModel, and the model answers through ISimDevicePort.
//
// Threading: the transport calls the model from one thread at a time (the thread of the host's
// request, under the device's lock), so a model needs no lock of its own for state that only its
// callbacks touch. The port may be called from inside a callback and from any other thread (a
// test that presses a button, a model that produces data later).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/usb/UsbDevice.h"

namespace lmn45::sim {

using platform::usb::UsbSetupPacket;

// What the device model may do on the bus.
class ISimDevicePort {
 public:
  // Queues one bulk-in transfer of the device. A host read of N bytes takes at most N bytes
  // from the front of the queue and never reads past the end of one queued transfer: the device
  // ends each transfer with a short packet. A transfer larger than the read stays queued with its
  // rest. Size 0 queues nothing.
  virtual void QueueBulkIn(const BYTE* data, size_t size) = 0;
  // The same, taking the caller's buffer so that a large block is not copied on its way.
  virtual void MoveBulkIn(std::vector<BYTE> data) { QueueBulkIn(data.data(), data.size()); }
  // Sends one event record on the event pipe: it completes the oldest pending wait-for-event
  // request of any handle, or is kept (in order) until a request comes.
  virtual void SendEvent(const BYTE* data, size_t size) = 0;
  // Bytes queued on bulk-in that no host read has taken yet.
  virtual size_t QueuedBulkInBytes() const = 0;

 protected:
  ~ISimDevicePort() = default;
};

// The device side of the scanner: what it does with the host's transfers.
class ISimDeviceModel {
 public:
  virtual ~ISimDeviceModel() = default;
  // Called once, before any other callback, with the port of the device the model sits behind.
  // The port outlives every callback.
  virtual void Attach(ISimDevicePort* port) = 0;
  // A control transfer. Host to device (bit 7 of bmRequestType clear): `data` holds the
  // transfer's data. Device to host: the model puts its answer in `data`; the host gets at most
  // wLength bytes of it. Answers 0, or a Win32 error for a refused request (ERROR_GEN_FAILURE
  // is a stall).
  virtual DWORD OnControl(const UsbSetupPacket& setup, std::vector<BYTE>& data) = 0;
  // Data that the host wrote to the bulk-out pipe, in full. Answers 0 or a Win32 error (the host's
  // write fails with it, ERROR_GEN_FAILURE for a stall).
  virtual DWORD OnBulkOut(const BYTE* data, size_t size) = 0;
  // A host read of up to `size` bytes found the bulk-in queue empty. The model may queue data
  // now (the read completes at once) or later (the read stays pending until then, until the host
  // cancels it, or until a reset of the pipe). The default queues nothing.
  virtual void OnBulkInRequest(size_t size) {}
  // The host reset a pipe (a PIPE_TYPE). For READ_DATA_PIPE and ALL_PIPE the transport has
  // already discarded the bulk-in queue.
  virtual void OnPipeReset(DWORD pipe) {}
};

// A model that takes every write, answers every control transfer with no data and never queues
// anything: the device with no command set at all.
class NullSimDeviceModel : public ISimDeviceModel {
 public:
  void Attach(ISimDevicePort*) override {}
  DWORD OnControl(const UsbSetupPacket&, std::vector<BYTE>& data) override {
    return 0;
  }
  DWORD OnBulkOut(const BYTE*, size_t) override { return 0; }
};

}  // namespace lmn45::sim
