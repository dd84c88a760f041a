// The USB hub interface of the USB stand-in: host controllers "\\.\HCD0" to "\\.\HCD9", each
// with a root hub, and hubs opened by "\\.\" + their name, answering the hub control codes
// (UsbHubIoctl.h) from the devices present.
//
// The tree of hubs and ports is the topology. By default host controller 0 alone is present and
// its root hub has a port for each present device (in the order of EnumeratePresentDevices),
// at least four ports. A test describes a tree of its own with SetUsbTopology:
//
//   auto nested = std::make_shared<UsbHubSpec>(UsbHubSpec{{{scanner}, {}}});
//   auto root = std::make_shared<UsbHubSpec>(UsbHubSpec{{{other}, {nullptr, nested}}});
//   auto token = SetUsbTopology({{root}});   // HCD0: other on port 1, the nested hub on port 2
//
// Port answers: the device descriptor and every other descriptor are read from the device over
// its default control pipe (a channel opened for the request); the driver key name is the device
// key's ("{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\NNNN") when the device was installed, else empty.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {

struct UsbHubSpec;

// What is plugged into one port: a device, a hub, or nothing.
struct UsbPortSpec {
  std::shared_ptr<IUsbDevice> device;
  std::shared_ptr<UsbHubSpec> hub;
  // A driver key name to answer instead of the device key's.
  std::optional<std::wstring> driverKeyName;
};

struct UsbHubSpec {
  std::vector<UsbPortSpec> ports;  // port 1 first
};

// Host controller n is controllers[n]; a null root hub (or none) leaves the controller absent.
struct UsbTopology {
  std::vector<std::shared_ptr<UsbHubSpec>> controllers;
};

// Replaces the topology in this process until the token is released.
[[nodiscard]] std::shared_ptr<void> SetUsbTopology(UsbTopology topology);
// The topology set in this process, or the default one over the present devices.
UsbTopology CurrentUsbTopology();

// CreateFileW's way to a "\\.\" path: a host controller or hub handle, or INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND.
HANDLE OpenUsbHubPath(const std::wstring& path, DWORD desiredAccess);

}  // namespace lmn45::platform::usb
