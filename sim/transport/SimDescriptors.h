// The standard descriptors of a simulated scanner: what it answers to GET_DESCRIPTOR on its
// default control pipe (the device descriptor, the language list and the strings: manufacturer,
// product and serial number, the last one the device's serial).
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/usb/UsbDevice.h"

namespace lmn45::sim {

// The device descriptor of the model: VID, PID, strings 1, 2 and 3 (iSerialNumber 3).
std::vector<BYTE> ModelDeviceDescriptor();
// A string descriptor: length, type 3, the text as UTF-16LE.
std::vector<BYTE> UsbStringDescriptor(const std::wstring& text);

// A standard GET_DESCRIPTOR request (device to host, type standard, request 6): true with the
// answer or a stall (ERROR_GEN_FAILURE) in `error` for a descriptor the device does not have;
// false for any other request.
bool AnswerStandardRequest(const platform::usb::UsbSetupPacket& setup, const std::wstring& serial,
                           std::vector<BYTE>& answer, DWORD& error);

}  // namespace lmn45::sim
