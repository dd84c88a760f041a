// The simulated scanner's USB interface with a clock on it: every request that the driver's
// channel submits is forwarded to the simulated device, and the time the device spends on it
// (the device model, the page source, queueing the data) is added up, less the time of the
// completions that hand the results back to the host side. Read time less this time is what
// the driver and the platform's device handle add. Only the requests of the thread that made
// this object are timed.
#pragma once

#include <memory>
#include <thread>

#include "platform/usb/UsbDevice.h"

namespace lmn45::bench {

class TimedUsbDevice : public platform::usb::IUsbDevice {
 public:
  TimedUsbDevice(std::shared_ptr<platform::usb::IUsbDevice> device, double* nanos)
      : m_device(std::move(device)), m_nanos(nanos), m_timedThread(std::this_thread::get_id()) {}

  platform::usb::UsbDeviceIdentity Identity() const override { return m_device->Identity(); }
  bool IsPresent() const override { return m_device->IsPresent(); }
  DWORD Open(std::unique_ptr<platform::usb::IUsbChannel>& channel) override;

 private:
  std::shared_ptr<platform::usb::IUsbDevice> m_device;
  double* m_nanos;
  std::thread::id m_timedThread;  // requests of the thread that made the device are timed
};

}  // namespace lmn45::bench
