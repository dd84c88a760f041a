// The usb backend of a real scanner of the model, through libusb-1.0: bulk endpoints for
// ReadFile and WriteFile, control transfers for the vendor request, the interrupt endpoint for
// device events and clear-halt for pipe resets.
#pragma once

#include <memory>
#include <vector>

#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {

// The scanners of the model on the USB buses now; empty when libusb cannot start (no usbfs).
std::vector<std::shared_ptr<IUsbDevice>> EnumerateLibusbDevices();

}  // namespace lmn45::platform::usb
