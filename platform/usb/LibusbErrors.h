// How the results of libusb map onto the Win32 errors that a still-image device handle gives.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::platform::usb {

// A libusb_error code (0 or negative) as a Win32 error.
DWORD Win32ErrorFromLibusbError(int libusbError);
// A libusb_transfer_status as a Win32 error.
DWORD Win32ErrorFromTransferStatus(int transferStatus);

}  // namespace lmn45::platform::usb
