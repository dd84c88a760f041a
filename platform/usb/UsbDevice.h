// The still-image USB driver stand-in: the devices that are present and the channel that a
// device handle talks to. Backends: simulated scanners plugged into this process, simulator
// daemons serving in the root, and real scanners of the model through libusb.
//
// A device handle (CreateFileW on a device interface path, platform/io/FileApi.h) opens one
// IUsbChannel on its device and turns ReadFile, WriteFile and the driver's control codes
// (platform/usb/UsbScan.h) into UsbRequests on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::platform::usb {

// The still-image device interface class, in the lower-case form that interface paths carry.
inline constexpr wchar_t kImageInterfaceClassText[] = L"{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

struct UsbSetupPacket {
  BYTE bmRequestType = 0;
  BYTE bRequest = 0;
  WORD wValue = 0;
  WORD wIndex = 0;
  WORD wLength = 0;
};

enum class UsbRequestKind : uint8_t {
  BulkIn = 1,     // read up to inLength bytes from the bulk-in pipe
  BulkOut = 2,    // write `out` to the bulk-out pipe
  Control = 3,    // control transfer `setup`; data out in `out`, or up to inLength bytes in
  ResetPipe = 4,  // clear the halt of `pipe` and discard what the device had queued on it
  WaitEvent = 5,  // the next device event, up to inLength bytes
};

struct UsbRequest {
  UsbRequestKind kind = UsbRequestKind::BulkIn;
  DWORD pipe = 0;           // ResetPipe: a PIPE_TYPE
  UsbSetupPacket setup;     // Control
  std::vector<BYTE> out;    // BulkOut; Control from host to device
  DWORD inLength = 0;       // BulkIn, WaitEvent; Control from device to host
  // In requests: the caller's buffer of inLength bytes, or null. A channel may put the bytes
  // from the device straight there (see UsbResult::inPlace); the buffer stays the caller's
  // until the request completes.
  BYTE* inBuffer = nullptr;
};

struct UsbResult {
  DWORD error = 0;          // Win32 error; 0 = success
  DWORD transferred = 0;    // bytes moved: written for out requests, the bytes in for in requests
  std::vector<BYTE> in;     // bytes from the device (never more than asked), unless inPlace
  bool inPlace = false;     // the transferred bytes are in the request's inBuffer already
};

using UsbCompletion = std::function<void(UsbResult)>;

// One open of a device. Every submitted request completes exactly once through its completion,
// either before Submit returns or later on any thread. Requests are independent: a pending read
// does not hold up a control transfer or an event wait.
class IUsbChannel {
 public:
  // Cancels what is still pending and returns only after every completion has run.
  virtual ~IUsbChannel() = default;
  virtual void Submit(uint64_t id, UsbRequest request, UsbCompletion done) = 0;
  // Ends a pending request with ERROR_OPERATION_ABORTED, whatever the device does: when Cancel
  // returns, the request's completion has run or is running on another thread, and the channel
  // touches its buffer no more. What the device still answers to it is dropped. Unknown or
  // finished ids are ignored.
  virtual void Cancel(uint64_t id) = 0;
};

struct UsbDeviceIdentity {
  WORD vendorId = 0;
  WORD productId = 0;
  std::wstring serial;  // the instance part of the interface path; [A-Za-z0-9._-], 1-64 characters
};

class IUsbDevice {
 public:
  virtual ~IUsbDevice() = default;
  virtual UsbDeviceIdentity Identity() const = 0;
  virtual bool IsPresent() const = 0;
  // A channel on the device, or a Win32 error: ERROR_FILE_NOT_FOUND when it is gone,
  // ERROR_ACCESS_DENIED or another code when it refuses.
  virtual DWORD Open(std::unique_ptr<IUsbChannel>& channel) = 0;
};

// Makes a device present in this process until the returned token is released. A device whose
// serial is already present in the process is refused (null token).
[[nodiscard]] std::shared_ptr<void> PlugInProcessDevice(std::shared_ptr<IUsbDevice> device);

// The present devices in a stable order: in-process ones in plug order, then simulator
// daemons of the root by serial, then real devices of the model.
std::vector<std::shared_ptr<IUsbDevice>> EnumeratePresentDevices();
std::shared_ptr<IUsbDevice> FindPresentDevice(const UsbDeviceIdentity& identity);

bool IsValidSerial(const std::wstring& serial);
// "\\?\usb#vid_xxxx&pid_yyyy#<serial>#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"
std::wstring DeviceInterfacePath(const UsbDeviceIdentity& identity);
// Reads a path of that form (letters of the fixed parts in either case); false otherwise.
bool ParseDeviceInterfacePath(const std::wstring& path, UsbDeviceIdentity& identity);
// "USB\VID_XXXX&PID_YYYY\<serial>": the device instance identifier.
std::wstring DeviceInstanceId(const UsbDeviceIdentity& identity);

// CreateFileW's way to a device: a new device handle, or INVALID_HANDLE_VALUE with the last
// error (ERROR_FILE_NOT_FOUND for an absent device, the device's own refusal otherwise).
HANDLE OpenDeviceInterfacePath(const std::wstring& path, DWORD desiredAccess, DWORD flagsAndAttributes);

}  // namespace lmn45::platform::usb
