// Inside the hub interface: where a hub sits in the topology and how its ports answer.
#pragma once

#include <string>
#include <vector>

#include "platform/usb/UsbHub.h"

namespace lmn45::platform::usb::hub {

// A hub by its place: the host controller and the ports that lead to it from the root hub
// (none for the root hub itself).
struct HubAddress {
  unsigned controller = 0;
  std::vector<unsigned> ports;
};

// "USB#ROOT_HUB#<controller>" or "USB#HUB#<controller>&<port>.<port>...".
std::wstring HubName(const HubAddress& address);
bool ParseHubName(const std::wstring& name, HubAddress& address);
// The hub at the address in the current topology, or null when there is none (any more).
std::shared_ptr<UsbHubSpec> ResolveHub(const HubAddress& address);

// A standard GET_DESCRIPTOR from the device over its default control pipe: 0 with the answer (at
// most `length` bytes), or a Win32 error.
DWORD ReadDeviceDescriptor(IUsbDevice& device, WORD value, WORD index, WORD length, std::vector<BYTE>& answer);

}  // namespace lmn45::platform::usb::hub
