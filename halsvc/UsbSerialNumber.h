// The device's USB serial number, read straight from the USB hub that the device is on, and
// kept in its device key.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// Vendor and product id of a device-interface name: the 17 characters from "vid_" of the
// lower-cased name read as "vid_%X&pid_%X". Both 0 when the name has none.
void VendorProductOf(const std::wstring& name, DWORD* vendorId, DWORD* productId);

// "{6bdd1fc6-...}\NNNN": the tail of a device key path from its "{", empty without one.
std::wstring DriverKeyNameOf(const std::wstring& deviceKey);

// Walks host controllers \\.\HCD0..9 and their hubs for the first port of each hub that holds a
// device with these ids; when its driver key name equals driverKeyName (ignoring case), the
// device's serial-number string in its first language. Empty when nothing is found.
std::wstring GetUsbSerialNumber(DWORD vendorId, DWORD productId, const std::wstring& driverKeyName);

// On a matched arrival: the serial number of the device named by symbolicName, written
// lower-cased as SerialNumber of the device key (below HKLM) when it differs from the value
// there (compared lower-cased). Failures change nothing.
void UpdateDeviceSerialNumber(const std::wstring& deviceKey, const std::wstring& symbolicName);

}  // namespace lmn45::halsvc
