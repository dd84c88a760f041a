// Host controller and hub handles: the hub interface's control codes answered from the topology.
#include <cstring>
#include <cwctype>

#include "platform/io/FileApi.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/usb/UsbHubIoctl.h"
#include "platform/usb/UsbHubTree.h"

namespace lmn45::platform::usb {
namespace {

using hub::HubAddress;

// Answers control codes on host controller and hub handles by looking up the current topology.
// OpenUsbHubPath turns a path into a ControllerFile, which only gives its root hub's name, or a
// HubFile. A HubFile stores an address rather than a hub, and its IoControl resolves that address
// on each supported request, picks the port and passes both to a helper. The helpers build a
// packed record locally and copy it to the caller's buffer, or set the last error and return
// FALSE.
constexpr unsigned kControllers = 10;
constexpr BYTE kHubDeviceClass = 9;

// A name record (fixed part `header` bytes, the name last): ActualLength and as much of the
// name and its terminator as the buffer holds.
BOOL AnswerName(const std::wstring& name, DWORD header, BYTE* out, DWORD outSize, LPDWORD bytesReturned) {
  // At least one name unit must fit after the fixed part. Beyond that a short buffer is no error:
  // the name is cut and the call succeeds.
  if (out == nullptr || outSize < header + 2) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // A three-character name with a 4-byte header gives 4 + 2 * 4 = 12. With outSize 6 the caller
  // gets one character, 6 bytes returned and 12 here, which tells it how much to allocate.
  const DWORD actual = header + 2 * static_cast<DWORD>(name.size() + 1);
  // ActualLength is the last ULONG of the fixed part: at offset 0 with a 4-byte header, at 4 with
  // an 8-byte one. It is copied bytewise because the buffer need not be aligned.
  std::memcpy(out + header - 4, &actual, 4);
  DWORD written = header;
  // The pass with i equal to name.size() writes the terminator, so a cut name has none.
  for (size_t i = 0; i <= name.size() && written + 2 <= outSize; ++i, written += 2) {
    WORD unit = i < name.size() ? static_cast<WORD>(name[i] & 0xFFFF) : 0;
    std::memcpy(out + written, &unit, 2);
  }
  if (bytesReturned != nullptr) *bytesReturned = written;
  return TRUE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Synchronous only: the hub interface is not opened for overlapped I/O by its callers.
class ControllerFile final : public FileObject {
 public:
  explicit ControllerFile(unsigned controller) : m_controller(controller) {}
  BOOL Read(LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override { return Fail(ERROR_INVALID_FUNCTION); }
  BOOL Write(LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) override { return Fail(ERROR_INVALID_FUNCTION); }
  BOOL IoControl(DWORD code, LPVOID, DWORD, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned,
                 LPOVERLAPPED) override {
    // This code has the same value as IOCTL_USB_GET_NODE_INFORMATION; the class of the handle
    // decides which request it is.
    if (code != IOCTL_USB_GET_ROOT_HUB_NAME) return Fail(ERROR_INVALID_FUNCTION);
    // An empty port list addresses the root hub itself. The topology is not consulted here, so the
    // name is given even if the controller has since left it.
    return AnswerName(hub::HubName(HubAddress{m_controller, {}}), 4, static_cast<BYTE*>(outBuffer), outSize,
                      bytesReturned);
  }

 private:
  unsigned m_controller;
};

class HubFile final : public FileObject {
 public:
  explicit HubFile(HubAddress address) : m_address(std::move(address)) {}
  BOOL Read(LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override { return Fail(ERROR_INVALID_FUNCTION); }
  BOOL Write(LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) override { return Fail(ERROR_INVALID_FUNCTION); }
  BOOL IoControl(DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned,
                 LPOVERLAPPED) override;

 private:
  // The port named by the request's first ULONG; null with the last error set otherwise.
  const UsbPortSpec* Port(const UsbHubSpec& hub, LPVOID inBuffer, DWORD inSize, ULONG& index) const;
  BOOL NodeInformation(const UsbHubSpec& hub, BYTE* out, DWORD outSize, LPDWORD bytesReturned) const;
  BOOL ConnectionInformation(const UsbPortSpec& port, ULONG index, bool extended, BYTE* out, DWORD outSize,
                             LPDWORD bytesReturned) const;
  BOOL DescriptorRequest(const UsbPortSpec& port, const BYTE* in, BYTE* out, DWORD outSize,
                         LPDWORD bytesReturned) const;

  // The way to the hub from its controller, port by port; empty ports mean the root hub. Holding
  // no pointer lets an open handle follow topology changes.
  HubAddress m_address;
};

// The result points into hub.ports, so the caller must keep the hub alive while using it.
const UsbPortSpec* HubFile::Port(const UsbHubSpec& hub, LPVOID inBuffer, DWORD inSize, ULONG& index) const {
  if (inBuffer == nullptr || inSize < 4) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  std::memcpy(&index, inBuffer, 4);
  // Ports count from 1. Zero must be refused here, as index - 1 would wrap around.
  if (index == 0 || index > hub.ports.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &hub.ports[index - 1];
}

BOOL HubFile::NodeInformation(const UsbHubSpec& hub, BYTE* out, DWORD outSize, LPDWORD bytesReturned) const {
  if (out == nullptr || outSize < sizeof(USB_NODE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  USB_NODE_INFORMATION info{};
  info.NodeType = UsbHub;
  USB_HUB_DESCRIPTOR& d = info.u.HubInformation.HubDescriptor;
  // Seven fixed bytes plus two bitmaps with one bit per port and a reserved bit 0. Four ports need
  // one byte each, so 9 in all; eight ports need nine bits, so two bytes each and 11 in all.
  d.bDescriptorLength = static_cast<BYTE>(7 + 2 * ((hub.ports.size() + 8) / 8));
  d.bDescriptorType = 0x29;
  d.bNumberOfPorts = static_cast<BYTE>(hub.ports.size());
  d.bPowerOnToPowerGood = 50;
  // Only a root hub has an empty address, so nested hubs report bus power and root hubs do not.
  info.u.HubInformation.HubIsBusPowered = m_address.ports.empty() ? 0 : 1;
  std::memcpy(out, &info, sizeof info);
  if (bytesReturned != nullptr) *bytesReturned = sizeof info;
  return TRUE;
}

// The device descriptor of what is on a port: read from a device, made up for a hub.
USB_DEVICE_DESCRIPTOR PortDeviceDescriptor(const UsbPortSpec& port) {
  USB_DEVICE_DESCRIPTOR d{};
  d.bLength = 18;
  d.bDescriptorType = 1;
  d.bcdUSB = 0x0200;
  d.bMaxPacketSize0 = 64;
  d.bNumConfigurations = 1;
  // The hub is tested first, so port.device is dereferenced only without one. The caller must
  // ensure that the port has a hub or a device.
  if (port.hub != nullptr) {
    d.bDeviceClass = kHubDeviceClass;
    return d;
  }
  std::vector<BYTE> bytes;
  // 0x0100 asks for descriptor type 1, index 0. A short answer counts as a failure, so a partial
  // descriptor never replaces the defaults above.
  if (hub::ReadDeviceDescriptor(*port.device, 0x0100, 0, 18, bytes) == 0 && bytes.size() == 18) {
    std::memcpy(&d, bytes.data(), 18);
  } else {
    // A device whose default pipe does not answer still shows who it is.
    UsbDeviceIdentity identity = port.device->Identity();
    d.idVendor = identity.vendorId;
    d.idProduct = identity.productId;
  }
  return d;
}

BOOL HubFile::ConnectionInformation(const UsbPortSpec& port, ULONG index, bool extended, BYTE* out, DWORD outSize,
                                    LPDWORD bytesReturned) const {
  // Only the 35-byte fixed part is required and returned. The pipe count stays 0, so no pipe list
  // follows.
  if (out == nullptr || outSize < kUsbConnectionInformationFixedSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Zeroed so that an empty port succeeds with just its index and the status NoDeviceConnected.
  // One record serves both codes, as the plain and the extended layout differ only in the meaning
  // of the byte at offset 23.
  USB_NODE_CONNECTION_INFORMATION_EX info{};
  info.ConnectionIndex = index;
  const bool present = port.hub != nullptr || (port.device != nullptr && port.device->IsPresent());
  if (present) {
    info.DeviceDescriptor = PortDeviceDescriptor(port);
    info.CurrentConfigurationValue = 1;
    // The plain record has LowSpeed in this byte: 0, as for every device here.
    info.Speed = extended ? UsbHighSpeed : 0;
    info.DeviceIsHub = port.hub != nullptr ? 1 : 0;
    // Derived from the port number, so port 3 reports address 4. It is distinct within one hub
    // only, not across the tree.
    info.DeviceAddress = static_cast<USHORT>(index + 1);
    info.ConnectionStatus = DeviceConnected;
  }
  std::memcpy(out, &info, kUsbConnectionInformationFixedSize);
  if (bytesReturned != nullptr) *bytesReturned = kUsbConnectionInformationFixedSize;
  return TRUE;
}

BOOL HubFile::DescriptorRequest(const UsbPortSpec& port, const BYTE* in, BYTE* out, DWORD outSize,
                                LPDWORD bytesReturned) const {
  if (out == nullptr || outSize < kUsbDescriptorRequestHeaderSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  USB_DESCRIPTOR_REQUEST request{};
  // The header is copied out before anything is written, so in and out may be the same buffer.
  // IoControl has already checked that in holds these 12 bytes.
  std::memcpy(&request, in, kUsbDescriptorRequestHeaderSize);
  if (port.device == nullptr || !port.device->IsPresent()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
  const DWORD room = outSize - kUsbDescriptorRequestHeaderSize;
  // Asks the device for no more than the caller can take: wLength 255 with a 30-byte buffer leaves
  // room for 18, so 18 are requested. The check above keeps room from wrapping below zero.
  const WORD length = static_cast<WORD>(std::min<DWORD>(request.SetupPacket.wLength, room));
  std::vector<BYTE> answer;
  DWORD error = hub::ReadDeviceDescriptor(*port.device, request.SetupPacket.wValue, request.SetupPacket.wIndex,
                                          length, answer);
  if (error != 0) return Fail(error);
  // The returned header shows the standard device-to-host GET_DESCRIPTOR, whatever the caller had
  // in these two fields. wLength stays as the caller gave it, so the descriptor's size must be
  // taken from bytesReturned.
  request.SetupPacket.bmRequest = 0x80;
  request.SetupPacket.bRequest = 6;
  std::memcpy(out, &request, kUsbDescriptorRequestHeaderSize);
  if (!answer.empty()) std::memcpy(out + kUsbDescriptorRequestHeaderSize, answer.data(), answer.size());
  if (bytesReturned != nullptr) *bytesReturned = kUsbDescriptorRequestHeaderSize + static_cast<DWORD>(answer.size());
  return TRUE;
}

std::wstring DriverKeyNameOf(const UsbPortSpec& port) {
  // A name set in the topology wins over the device key, even when it is empty.
  if (port.driverKeyName) return *port.driverKeyName;
  if (port.device == nullptr) return L"";
  std::wstring number = pnp::FindDeviceKey(port.device->Identity());
  return number.empty() ? L"" : pnp::DriverKeyName(number);
}

BOOL HubFile::IoControl(DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                        LPDWORD bytesReturned, LPOVERLAPPED) {
  // Unsupported codes are turned away before the lookup, so they fail with ERROR_INVALID_FUNCTION
  // even when the hub is gone.
  switch (code) {
    case IOCTL_USB_GET_NODE_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
      break;
    default:
      return Fail(ERROR_INVALID_FUNCTION);
  }
  // This reference keeps the hub's ports alive for the rest of the call, which the port pointer
  // below depends on.
  std::shared_ptr<UsbHubSpec> hub = hub::ResolveHub(m_address);
  if (hub == nullptr) return Fail(ERROR_DEVICE_NOT_CONNECTED);  // the hub left the tree
  BYTE* out = static_cast<BYTE*>(outBuffer);
  // Answered before Port() because this request concerns the whole hub and carries no port number.
  if (code == IOCTL_USB_GET_NODE_INFORMATION) return NodeInformation(*hub, out, outSize, bytesReturned);
  ULONG index = 0;
  const UsbPortSpec* port = Port(*hub, inBuffer, inSize, index);
  if (port == nullptr) return FALSE;
  switch (code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
      return ConnectionInformation(*port, index, false, out, outSize, bytesReturned);
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
      return ConnectionInformation(*port, index, true, out, outSize, bytesReturned);
    case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
      HubAddress nested = m_address;
      // A nested hub's address is this hub's plus the port: under a root hub, port 2 gives the
      // list {2}.
      nested.ports.push_back(index);
      // A port without a hub is no failure: it gets an empty name, with an ActualLength of 8 + 2 =
      // 10.
      BOOL ok = AnswerName(port->hub != nullptr ? hub::HubName(nested) : L"", 8, out, outSize, bytesReturned);
      // Written only after AnswerName has succeeded, which proves that the buffer exists and holds
      // the fixed part.
      if (ok) std::memcpy(out, &index, 4);
      return ok;
    }
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME: {
      // A port that holds only a hub fails here too, even if a driver key name was set for it.
      if (port->device == nullptr || !port->device->IsPresent()) return Fail(ERROR_DEVICE_NOT_CONNECTED);
      BOOL ok = AnswerName(DriverKeyNameOf(*port), 8, out, outSize, bytesReturned);
      if (ok) std::memcpy(out, &index, 4);
      return ok;
    }
    default:
      // The first switch leaves only the descriptor request for this branch. Port() checked just
      // the 4 bytes of the index, while this request needs its full 12-byte header.
      if (inSize < kUsbDescriptorRequestHeaderSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
      return DescriptorRequest(*port, static_cast<const BYTE*>(inBuffer), out, outSize, bytesReturned);
  }
}

}  // namespace

HANDLE OpenUsbHubPath(const std::wstring& path, DWORD) {
  static const std::wstring kPrefix = L"\\\\.\\";
  if (path.rfind(kPrefix, 0) == 0) {
    std::wstring name = path.substr(kPrefix.size());
    // The letters match in either case, followed by exactly one digit. An absent controller is not
    // refused at once but falls through to the hub name attempt and the common error at the end.
    if (name.size() == 4 && std::towupper(name[0]) == L'H' && std::towupper(name[1]) == L'C' &&
        std::towupper(name[2]) == L'D' && name[3] >= L'0' && name[3] <= L'9') {
      unsigned controller = static_cast<unsigned>(name[3] - L'0');
      UsbTopology topology = CurrentUsbTopology();
      if (controller < kControllers && controller < topology.controllers.size() &&
          topology.controllers[controller] != nullptr) {
        return MakeHandle(std::make_shared<ControllerFile>(controller));
      }
    }
    HubAddress address;
    // The hub must exist now, but the handle keeps only its address, so later requests check
    // again.
    if (hub::ParseHubName(name, address) && hub::ResolveHub(address) != nullptr) {
      return MakeHandle(std::make_shared<HubFile>(address));
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

}  // namespace lmn45::platform::usb
