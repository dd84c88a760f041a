/*
 * Folds libusb's two result sets, the codes its calls return and the status of a finished
 * transfer, into Win32 error numbers through two stateless switches. A condition that both sets
 * can report, such as a timeout or a lost device, comes out as the same number from either.
 */
#include "platform/usb/LibusbErrors.h"

#include <libusb.h>

#include "platform/base/WinError.h"

namespace lmn45::platform::usb {

DWORD Win32ErrorFromLibusbError(int libusbError) {
  switch (libusbError) {
    case LIBUSB_SUCCESS: return ERROR_SUCCESS;
    case LIBUSB_ERROR_IO: return ERROR_GEN_FAILURE;
    case LIBUSB_ERROR_INVALID_PARAM: return ERROR_INVALID_PARAMETER;
    case LIBUSB_ERROR_ACCESS: return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case LIBUSB_ERROR_BUSY: return ERROR_BUSY;
    case LIBUSB_ERROR_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_OVERFLOW: return ERROR_GEN_FAILURE;
    case LIBUSB_ERROR_PIPE: return ERROR_GEN_FAILURE;  // a stall
    case LIBUSB_ERROR_INTERRUPTED: return ERROR_OPERATION_ABORTED;
    case LIBUSB_ERROR_NO_MEM: return ERROR_NOT_ENOUGH_MEMORY;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    // LIBUSB_ERROR_OTHER ends here, and so does a positive value, so a byte count must not be
    // passed in.
    default: return ERROR_GEN_FAILURE;
  }
}

// The two sets are numbered differently: status 2, timed out, would become ERROR_GEN_FAILURE in
// the function above.
DWORD Win32ErrorFromTransferStatus(int transferStatus) {
  switch (transferStatus) {
    case LIBUSB_TRANSFER_COMPLETED: return ERROR_SUCCESS;
    case LIBUSB_TRANSFER_ERROR: return ERROR_GEN_FAILURE;
    case LIBUSB_TRANSFER_TIMED_OUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_TRANSFER_CANCELLED: return ERROR_OPERATION_ABORTED;
    case LIBUSB_TRANSFER_STALL: return ERROR_GEN_FAILURE;
    case LIBUSB_TRANSFER_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_TRANSFER_OVERFLOW: return ERROR_GEN_FAILURE;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace lmn45::platform::usb
