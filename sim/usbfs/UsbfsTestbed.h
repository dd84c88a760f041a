// A usbfs testbed: a fake sysfs and /dev/bus/usb (umockdev) in which a simulated scanner shows
// up as a real USB device of the model. Its device node's usbfs ioctls are answered in this
// process over the simulator's device (sim/transport/SimDevice.h), so that libusb's own Linux
// backend claims the interface, submits and reaps its URBs (control, bulk, interrupt), clears
// halts and resets against the same device model that the socket backend serves.
//
// The program must run under umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0);
// the testbed must be made before libusb starts, since libusb reads the fake sysfs from then on.
//
//   UsbfsTestbed* testbed = UsbfsTestbed::Instance();
//   auto plug = testbed->Plug(device, ModelDescriptors("SER0001"));
//   plug->InjectUrbFault({UrbPipe::BulkIn, -EPIPE});  // the next bulk-in URB stalls
//
// Standard control requests (GET_DESCRIPTOR) are answered from the descriptors; every other
// control transfer, every bulk and interrupt URB and every clear-halt goes to the device. When
// the device is unplugged (SimDevice::Unplug or a Disconnect fault), it leaves the fake sysfs
// (libusb sees it removed), its URBs complete with -ENODEV and new ioctls fail with ENODEV; a
// replug brings it back.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/transport/SimDevice.h"
#include "sim/usbfs/UsbfsDescriptors.h"

namespace lmn45::sim::usbfs {

enum class UrbPipe : uint8_t { Control, BulkIn, BulkOut, Interrupt };

// A fault that the handler gives a URB itself, without the device: the URB completes with
// `status` and no data, after `skip` URBs of the pipe have passed, `count` times. A stall
// (-EPIPE) on a bulk or interrupt endpoint halts it: its URBs complete with -EPIPE until the host
// clears the halt.
struct UrbFault {
  UrbPipe pipe = UrbPipe::BulkIn;
  int status = -EPIPE;
  unsigned skip = 0;
  unsigned count = 1;
};

class UsbfsPlug {
 public:
  ~UsbfsPlug();  // removes the device from the testbed
  UsbfsPlug(const UsbfsPlug&) = delete;
  UsbfsPlug& operator=(const UsbfsPlug&) = delete;

  void InjectUrbFault(const UrbFault& fault);
  // The device node, /dev/bus/usb/BBB/DDD.
  std::string DevNode() const;
  // Opens of the device node that are still open.
  size_t OpenClients() const;
  // URBs submitted and not yet reaped, over every open.
  size_t UrbsInFlight() const;
  // Whether an endpoint is halted now.
  bool Halted(uint8_t endpoint) const;

  struct Impl;

 private:
  friend class UsbfsTestbed;
  explicit UsbfsPlug(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> m_impl;
};

class UsbfsTestbed {
 public:
  // The process's testbed, made at the first call; null when the process does not run under
  // umockdev's preload library.
  static UsbfsTestbed* Instance();

  // Plugs a fake USB device with the descriptors, answered over `device`, on a new bus address.
  std::unique_ptr<UsbfsPlug> Plug(std::shared_ptr<SimDevice> device, const UsbfsDescriptors& descriptors);

  struct Impl;

 private:
  UsbfsTestbed();
  ~UsbfsTestbed();
  std::unique_ptr<Impl> m_impl;
};

}  // namespace lmn45::sim::usbfs
