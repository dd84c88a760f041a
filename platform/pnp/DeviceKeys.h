// Plug and play: what the device installation does when a scanner of the model appears for the
// first time. The device gets its device key (NNNN under the still-image class key, ImageClassKey.h),
// filled from the device key template (a .reg text
// kept with this library, DeviceKeyTemplate.reg). A device that goes away keeps its key, so a
// device that comes back finds the key it had.
#pragma once

#include <string>
#include <vector>

#include "platform/pnp/ImageClassKey.h"
#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::pnp {

// The driver key text of a device key number: the class GUID in braces, "\" and NNNN.
std::wstring DriverKeyName(const std::wstring& number);

struct InstalledDevice {
  std::wstring number;  // NNNN
  usb::UsbDeviceIdentity identity;
};

// The device key number of the device; made from the template when the device has none yet.
// Empty when the device is not of the model or the key cannot be written.
std::wstring EnsureDeviceKey(const usb::UsbDeviceIdentity& identity);
// The device key number of the device, or empty when it was never installed.
std::wstring FindDeviceKey(const usb::UsbDeviceIdentity& identity);
// Every installed device of the class (its key carries a USB DeviceInstanceID), in key order.
std::vector<InstalledDevice> InstalledDevices();

// The template text with the replacements of one device filled in (exposed for tests).
std::wstring FillDeviceKeyTemplate(const std::wstring& number, unsigned ordinal, const usb::UsbDeviceIdentity& identity);

}  // namespace lmn45::platform::pnp
