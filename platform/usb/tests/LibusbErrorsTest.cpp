// The libusb backend cannot run without a scanner; its mapping of results onto Win32 errors can.
#include "platform/usb/LibusbErrors.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include "platform/base/WinError.h"

namespace lmn45::platform::usb {
namespace {

// Four distinct libusb failures (IO, OVERFLOW, PIPE and OTHER) share ERROR_GEN_FAILURE, so a
// caller cannot tell them apart afterwards. The last row, -1000, is not a libusb constant: it pins
// the fallback for codes the mapping does not know.
TEST(LibusbErrorsTest, LibusbErrorCodes) {
  const std::pair<int, DWORD> cases[] = {
      {LIBUSB_SUCCESS, ERROR_SUCCESS},
      {LIBUSB_ERROR_IO, ERROR_GEN_FAILURE},
      {LIBUSB_ERROR_INVALID_PARAM, ERROR_INVALID_PARAMETER},
      {LIBUSB_ERROR_ACCESS, ERROR_ACCESS_DENIED},
      {LIBUSB_ERROR_NO_DEVICE, ERROR_DEVICE_NOT_CONNECTED},
      {LIBUSB_ERROR_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {LIBUSB_ERROR_BUSY, ERROR_BUSY},
      {LIBUSB_ERROR_TIMEOUT, ERROR_SEM_TIMEOUT},
      {LIBUSB_ERROR_OVERFLOW, ERROR_GEN_FAILURE},
      {LIBUSB_ERROR_PIPE, ERROR_GEN_FAILURE},
      {LIBUSB_ERROR_INTERRUPTED, ERROR_OPERATION_ABORTED},
      {LIBUSB_ERROR_NO_MEM, ERROR_NOT_ENOUGH_MEMORY},
      {LIBUSB_ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
      {LIBUSB_ERROR_OTHER, ERROR_GEN_FAILURE},
      {-1000, ERROR_GEN_FAILURE},
  };
  // EXPECT keeps the loop going after a mismatch, so one run reports every wrong row, each by its
  // libusb name.
  for (const auto& [code, error] : cases) EXPECT_EQ(Win32ErrorFromLibusbError(code), error) << libusb_error_name(code);
}

// Transfer statuses are a separate enumeration from the error codes: LIBUSB_TRANSFER_ERROR is 1
// while LIBUSB_ERROR_IO is -1. The two therefore need separate mapping functions.
TEST(LibusbErrorsTest, TransferStatuses) {
  const std::pair<int, DWORD> cases[] = {
      {LIBUSB_TRANSFER_COMPLETED, ERROR_SUCCESS},
      {LIBUSB_TRANSFER_ERROR, ERROR_GEN_FAILURE},
      {LIBUSB_TRANSFER_TIMED_OUT, ERROR_SEM_TIMEOUT},
      {LIBUSB_TRANSFER_CANCELLED, ERROR_OPERATION_ABORTED},
      {LIBUSB_TRANSFER_STALL, ERROR_GEN_FAILURE},
      {LIBUSB_TRANSFER_NO_DEVICE, ERROR_DEVICE_NOT_CONNECTED},
      {LIBUSB_TRANSFER_OVERFLOW, ERROR_GEN_FAILURE},
  };
  // The status is printed as a number, since libusb_error_name covers error codes only.
  for (const auto& [status, error] : cases) EXPECT_EQ(Win32ErrorFromTransferStatus(status), error) << status;
}

}  // namespace
}  // namespace lmn45::platform::usb
