/*
 * Reads a scanner's USB serial number by asking the hubs directly and stores it in the device's
 * registry key. UpdateDeviceSerialNumber takes the vendor and product ids from the symbolic name
 * and the driver key from the registry path. GetUsbSerialNumber then goes from the host
 * controllers to their root hubs, and WalkHub descends from there port by port. A SerialSearch
 * carries the wanted ids down and the result back up, and a result that is no longer empty ends
 * the loops at each level.
 */
#include "halsvc/UsbSerialNumber.h"

#include <cstring>
#include <cwctype>
#include <vector>

#include "common/utils/WinUtils.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/TextCase.h"
#include "platform/io/FileApi.h"
#include "platform/registry/Registry.h"
#include "platform/usb/UsbHubIoctl.h"

namespace lmn45::halsvc {
namespace {

using Bytes = std::vector<BYTE>;

constexpr DWORD kRootHubProbeSize = 6;
constexpr DWORD kNodeInformationSize = 76;
constexpr DWORD kConnectionInformationSize = 365;
constexpr DWORD kNameProbeSize = 10;
// The 12-byte request header followed by the 255 bytes asked for as kDescriptorLength.
constexpr DWORD kDescriptorRequestSize = 267;
constexpr DWORD kDescriptorRequestHeader = 12;
constexpr WORD kDescriptorLength = 255;

// Hex digits at text[at...]; at is moved past them.
DWORD ReadHex(const std::wstring& text, size_t& at, bool* any) {
  DWORD value = 0;
  *any = false;
  for (; at < text.size() && std::iswxdigit(text[at]); ++at) {
    wchar_t c = text[at];
    // Setting bit 0x20 turns "A" to "F" into lower case, so both "B" and "b" give 11. The digits
    // before "A" sort below it and take the first branch.
    value = value * 16 + static_cast<DWORD>(c <= L'9' ? c - L'0' : (c | 0x20) - L'a' + 10);
    *any = true;
  }
  return value;
}

// Opens host controllers as well as hubs; the caller supplies the full device path and closes the
// handle.
HANDLE OpenHubInterface(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The name after `offset` bytes of a name record, as a wide text of its UTF-16 units (hub
// names and driver keys are plain ASCII).
std::wstring NameAt(const Bytes& record, size_t offset) {
  std::wstring name;
  for (size_t at = offset; at + 1 < record.size(); at += 2) {
    // Units are put together from two bytes, low byte first, so the result does not depend on the
    // size of wchar_t.
    WORD unit = static_cast<WORD>(record[at] | (record[at + 1] << 8));
    if (unit == 0) break;
    name += static_cast<wchar_t>(unit);
  }
  return name;
}

// The root hub's name of a host controller: a 6-byte call for the length, then the full one.
std::wstring RootHubName(HANDLE controller) {
  Bytes probe(kRootHubProbeSize);
  DWORD returned = 0;
  if (!DeviceIoControl(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, probe.data(), kRootHubProbeSize,
                       &returned, nullptr))
    return L"";
  ULONG length = 0;
  std::memcpy(&length, probe.data(), sizeof(length));
  // The length counts its own 4 bytes, so a value of 4 or less leaves no room for a name.
  if (length <= sizeof(ULONG)) return L"";
  Bytes full(length);
  if (!DeviceIoControl(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, full.data(), length, &returned, nullptr))
    return L"";
  return NameAt(full, sizeof(ULONG));
}

// A port's name record (hub name or driver key): a 10-byte call for the length, then the full one.
std::wstring PortName(HANDLE hub, DWORD code, ULONG port) {
  Bytes probe(kNameProbeSize);
  // The port number goes in the first 4 bytes of the request, and the driver puts the record's
  // length in the next 4. The full call needs the port again because it uses a new buffer.
  std::memcpy(probe.data(), &port, sizeof(port));
  DWORD returned = 0;
  if (!DeviceIoControl(hub, code, probe.data(), kNameProbeSize, probe.data(), kNameProbeSize, &returned, nullptr))
    return L"";
  ULONG length = 0;
  std::memcpy(&length, probe.data() + 4, sizeof(length));
  // Port number and length take 8 bytes; the name starts after them.
  if (length <= 2 * sizeof(ULONG)) return L"";
  Bytes full(length);
  std::memcpy(full.data(), &port, sizeof(port));
  if (!DeviceIoControl(hub, code, full.data(), length, full.data(), length, &returned, nullptr)) return L"";
  return NameAt(full, 2 * sizeof(ULONG));
}

// A string descriptor of the device on a port: type 3, an even length, and exactly that length
// after the 12-byte request header; else empty.
Bytes StringDescriptor(HANDLE hub, ULONG port, BYTE index, WORD language) {
  Bytes request(kDescriptorRequestSize);
  auto* r = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(request.data());
  r->ConnectionIndex = port;
  // The high byte is the descriptor type, 3 for a string, and the low byte its index: index 2
  // gives 0x0302.
  r->SetupPacket.wValue = static_cast<USHORT>(0x0300 | index);
  r->SetupPacket.wIndex = language;
  r->SetupPacket.wLength = kDescriptorLength;
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request.data(), kDescriptorRequestSize,
                       request.data(), kDescriptorRequestSize, &returned, nullptr))
    return {};
  const BYTE length = request[kDescriptorRequestHeader];
  // returned covers header and descriptor, so a descriptor of 18 bytes must come with 30. This
  // refuses cut answers and keeps the copy below within what was received.
  if (request[kDescriptorRequestHeader + 1] != 3 || (length & 1) != 0 || returned != length + kDescriptorRequestHeader)
    return {};
  return Bytes(request.begin() + kDescriptorRequestHeader, request.begin() + kDescriptorRequestHeader + length);
}

std::wstring SerialNumberOf(HANDLE hub, ULONG port, BYTE serialIndex) {
  Bytes languages = StringDescriptor(hub, port, 0, 0);
  // String 0 lists the languages after a 2-byte head, so at least 4 bytes are needed for one
  // entry. A serial index of 0 is how a device says that it has no serial number.
  if (languages.size() < 4 || serialIndex == 0) return L"";
  const WORD language = static_cast<WORD>(languages[2] | (languages[3] << 8));
  Bytes text = StringDescriptor(hub, port, serialIndex, language);
  std::wstring serial;
  // Starts at 2 to skip the length and type bytes that StringDescriptor leaves in front of the
  // text.
  for (size_t at = 2; at + 1 < text.size(); at += 2) serial += static_cast<wchar_t>(text[at] | (text[at + 1] << 8));
  return serial;
}

struct SerialSearch {
  DWORD vendorId;
  DWORD productId;
  std::wstring driverKeyName;  // lower-cased
  std::wstring result;
};

// Searches one hub and, by recursion, the hubs plugged into it. The handle stays open during the
// descent, so there is one open hub for each level. A hub that cannot be opened is skipped without
// an error.
void WalkHub(const std::wstring& hubName, SerialSearch& search) {
  HANDLE hub = OpenHubInterface(L"\\\\.\\" + hubName);
  if (hub == INVALID_HANDLE_VALUE) return;
  Bytes node(kNodeInformationSize);
  DWORD returned = 0;
  if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, node.data(), kNodeInformationSize, node.data(),
                      kNodeInformationSize, &returned, nullptr)) {
    const ULONG ports = reinterpret_cast<USB_NODE_INFORMATION*>(node.data())->u.HubInformation.HubDescriptor.bNumberOfPorts;
    // USB ports count from 1, so the last one is ports itself.
    for (ULONG port = 1; port <= ports && search.result.empty(); ++port) {
      Bytes info(kConnectionInformationSize);
      std::memcpy(info.data(), &port, sizeof(port));
      if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info.data(), kConnectionInformationSize,
                           info.data(), kConnectionInformationSize, &returned, nullptr)) {
        // The older request: the same fields in the same places.
        Bytes plain(kConnectionInformationSize);
        std::memcpy(plain.data(), &port, sizeof(port));
        if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, plain.data(), kConnectionInformationSize,
                             plain.data(), kConnectionInformationSize, &returned, nullptr))
          continue;
        info = plain;
      }
      const auto* connection = reinterpret_cast<const USB_NODE_CONNECTION_INFORMATION_EX*>(info.data());
      if (connection->DeviceIsHub) {
        std::wstring nested = PortName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port);
        if (!nested.empty()) WalkHub(nested, search);
        continue;
      }
      if (connection->DeviceDescriptor.idVendor == search.vendorId &&
          connection->DeviceDescriptor.idProduct == search.productId) {
        // The ids are the same for each scanner of the model; the driver key tells which of them
        // this device key belongs to. An empty key does not match, even if the wanted one is empty
        // too.
        std::wstring key = LowerCase(PortName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port));
        if (!key.empty() && key == search.driverKeyName)
          search.result = SerialNumberOf(hub, port, connection->DeviceDescriptor.iSerialNumber);
        // Only the first port with the model's identifiers is looked at on a hub.
        break;
      }
    }
  }
  CloseHandle(hub);
}

}  // namespace

void VendorProductOf(const std::wstring& name, DWORD* vendorId, DWORD* productId) {
  *vendorId = 0;
  *productId = 0;
  const std::wstring lower = LowerCase(name);
  const size_t start = lower.find(L"vid_");
  if (start == std::wstring::npos) return;
  // 17 characters hold "vid_1234&pid_abcd" exactly: reading starts at 4, stops at 8, skips "&pid_"
  // to 13 and ends at 17, giving 0x1234 and 0xABCD. Digits after that are cut off.
  const std::wstring part = lower.substr(start, 17);
  size_t at = 4;
  bool any = false;
  DWORD vendor = ReadHex(part, at, &any);
  if (!any) return;
  *vendorId = vendor;
  // Without a product part the vendor id stays set and the product id stays 0, so callers must
  // check both.
  if (part.compare(at, 5, L"&pid_") != 0) return;
  at += 5;
  DWORD product = ReadHex(part, at, &any);
  if (any) *productId = product;
}

// Keeps the part from the first brace on: a path ending in "Class\{guid}\0000" gives
// "{guid}\0000", the form in which the hub reports a driver key.
std::wstring DriverKeyNameOf(const std::wstring& deviceKey) {
  const size_t brace = deviceKey.find(L'{');
  return brace == std::wstring::npos ? std::wstring() : deviceKey.substr(brace);
}

std::wstring GetUsbSerialNumber(DWORD vendorId, DWORD productId, const std::wstring& driverKeyName) {
  SerialSearch search{vendorId, productId, LowerCase(driverKeyName), L""};
  for (int controller = 0; controller < 10 && search.result.empty(); ++controller) {
    std::wstring name;
    HANDLE hcd = OpenHubInterface(FormatAlloc(name, L"\\\\.\\HCD%d", controller));
    // Controller numbers may have gaps, so a failed open moves on to the next of HCD0 to HCD9.
    if (hcd == INVALID_HANDLE_VALUE) continue;
    std::wstring rootHub = RootHubName(hcd);
    CloseHandle(hcd);
    if (!rootHub.empty()) WalkHub(rootHub, search);
  }
  return search.result;
}

void UpdateDeviceSerialNumber(const std::wstring& deviceKey, const std::wstring& symbolicName) {
  DWORD vendorId = 0, productId = 0;
  VendorProductOf(symbolicName, &vendorId, &productId);
  const std::wstring serial = LowerCase(GetUsbSerialNumber(vendorId, productId, DriverKeyNameOf(deviceKey)));
  // A serial number that could not be read leaves the stored one in place, and an equal one, apart
  // from case, is not written again.
  if (serial.empty() || serial == LowerCase(ReadDeviceKeyString(deviceKey, L"SerialNumber"))) return;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKey.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  // The size is in bytes and includes the terminating null: 8 characters are stored as 9 units.
  RegSetValueExW(key, L"SerialNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>(serial.c_str()),
                 static_cast<DWORD>((serial.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

}  // namespace lmn45::halsvc
