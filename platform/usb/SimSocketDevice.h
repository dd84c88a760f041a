// The usb backend of a simulated scanner served by an lmn45sim daemon in the root.
#pragma once

#include <memory>
#include <string>

#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {

// A device whose daemon endpoint is named by its serial (SimSocketWire.h).
std::shared_ptr<IUsbDevice> MakeSimSocketDevice(const std::wstring& serial);

}  // namespace lmn45::platform::usb
