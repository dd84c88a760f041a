// The USB hub interface: host controllers, hubs and their ports as DeviceIoControl answers them,
// and a serial-number walk over a described topology done the way the HAL service does it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/io/FileApi.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbHub.h"
#include "platform/usb/UsbHubIoctl.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::platform::usb {
namespace {

using Bytes = std::vector<BYTE>;

// A device that answers GET_DESCRIPTOR on its default pipe from its own descriptors.
class FakeUsbDevice final : public IUsbDevice {
 public:
  // The identity's serial is made from the decimal ids, so 0x1234 and 0x5678 give FAKE4660x22136.
  // It differs from serialText on purpose of the checks: a walk that returns serialText must have
  // read the string descriptor and not the identity.
  FakeUsbDevice(WORD vendor, WORD product, BYTE serialIndex, std::wstring serialText)
      : m_identity{vendor, product, L"FAKE" + std::to_wstring(vendor) + L"x" + std::to_wstring(product)},
        m_serialIndex(serialIndex), m_serialText(std::move(serialText)) {}
  UsbDeviceIdentity Identity() const override { return m_identity; }
  bool IsPresent() const override { return true; }
  // Each channel refers back to the device without owning it, so the device has to outlive the
  // channels it opens.
  DWORD Open(std::unique_ptr<IUsbChannel>& channel) override {
    channel = std::make_unique<Channel>(*this);
    return 0;
  }

 private:
  class Channel final : public IUsbChannel {
   public:
    explicit Channel(FakeUsbDevice& device) : m_device(device) {}
    // The completion runs inside this call, before Submit returns, so a request is never
    // outstanding.
    void Submit(uint64_t, UsbRequest request, UsbCompletion done) override {
      UsbResult result;
      result.in = m_device.Answer(request.setup);
      // An empty answer stands for a stalled request and is reported as ERROR_GEN_FAILURE with
      // zero bytes transferred.
      if (result.in.empty()) result.error = ERROR_GEN_FAILURE;
      // A device sends at most wLength bytes, so a longer descriptor is cut: 18 bytes asked for
      // with wLength 8 become 8.
      if (result.in.size() > request.setup.wLength) result.in.resize(request.setup.wLength);
      result.transferred = static_cast<DWORD>(result.in.size());
      done(std::move(result));
    }
    // Nothing can be pending here, because Submit has already completed its request.
    void Cancel(uint64_t) override {}

   private:
    FakeUsbDevice& m_device;
  };

  // The high byte of wValue is the descriptor type and the low byte its index: 0x0100 is the
  // device descriptor, 0x0300 the language list and 0x0305 string 5. Anything not answered returns
  // empty, which Submit turns into an error.
  Bytes Answer(const UsbSetupPacket& setup) const {
    // Request 6 is GET_DESCRIPTOR.
    if (setup.bRequest != 6) return {};
    if (setup.wValue == 0x0100) {
      // Two-byte fields are little-endian. The ids sit at offsets 8 and 10 and the serial-number
      // string index at 16; the first byte must stay equal to the total of 18.
      Bytes d = {18, 1, 0, 2, 0, 0, 0, 64, BYTE(m_identity.vendorId), BYTE(m_identity.vendorId >> 8),
                 BYTE(m_identity.productId), BYTE(m_identity.productId >> 8), 0, 1, 0, 0, m_serialIndex, 1};
      return d;
    }
    if (setup.wValue == 0x0300) return {4, 3, 0x07, 0x04};  // German (Germany) only
    // The string is given out only in language 0x0407. A caller that assumed 0x0409 instead of
    // reading the list would get nothing. Index 0 means that the device has no such string.
    if (m_serialIndex != 0 && setup.wValue == (0x0300 | m_serialIndex) && setup.wIndex == 0x0407) {
      // The length counts the two header bytes and two bytes per character, so DE77 gives 10.
      Bytes s = {BYTE(2 + 2 * m_serialText.size()), 3};
      for (wchar_t c : m_serialText) s.insert(s.end(), {BYTE(c), BYTE(c >> 8)});
      return s;
    }
    return {};
  }

  UsbDeviceIdentity m_identity;
  BYTE m_serialIndex;
  std::wstring m_serialText;
};

// The serial-number walk of the HAL service, step by step as it calls the hub interface.
class SerialNumberWalk {
 public:
  SerialNumberWalk(WORD vendor, WORD product, std::wstring driverKey)
      : m_vendor(vendor), m_product(product), m_driverKey(std::move(driverKey)) {}

  // Tries HCD0 to HCD9 and stops at the first serial found. A controller that does not open is
  // skipped rather than ending the search, since numbers may have gaps. The result is empty when
  // no controller leads to the device.
  std::wstring Run() {
    for (int controller = 0; controller < 10; ++controller) {
      std::wstring name = L"\\\\.\\HCD" + std::to_wstring(controller);
      HANDLE hcd = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (hcd == INVALID_HANDLE_VALUE) continue;
      std::string rootHub;
      USB_ROOT_HUB_NAME probe{};
      DWORD returned = 0;
      // The first call has room for the length and one character only; ActualLength then sizes the
      // buffer for the second call, which fetches the whole name.
      if (DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &probe, sizeof probe, &returned, nullptr)) {
        Bytes full(probe.ActualLength);
        if (DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, full.data(), probe.ActualLength, &returned,
                            nullptr)) {
          // The name follows the 4-byte ActualLength.
          rootHub = Ansi(full, 4);
        }
      }
      CloseHandle(hcd);
      if (!rootHub.empty()) WalkHub(rootHub);
      if (!m_result.empty()) break;
    }
    return m_result;
  }

 private:
  // Reads little-endian two-byte units from offset at until a zero unit or the end of the record;
  // an odd trailing byte is ignored. Only the low byte of a unit is kept, so this suits names in
  // plain ASCII.
  static std::string Ansi(const Bytes& record, size_t at) {
    std::string text;
    for (; at + 1 < record.size(); at += 2) {
      WORD unit = WORD(record[at] | (record[at + 1] << 8));
      if (unit == 0) break;
      text += static_cast<char>(unit);
    }
    return text;
  }
  static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

  // A name record by the 10-byte call for the length and then the full call.
  static std::string PortName(HANDLE hub, DWORD code, ULONG port) {
    USB_NODE_CONNECTION_NAME probe{};
    probe.ConnectionIndex = port;
    DWORD returned = 0;
    if (!DeviceIoControl(hub, code, &probe, sizeof probe, &probe, sizeof probe, &returned, nullptr)) return "";
    // A shorter length could not hold the port number, the length field and one character, which
    // the copy and the read at offset 8 rely on.
    if (probe.ActualLength < sizeof probe) return "";
    Bytes full(probe.ActualLength);
    // The same buffer carries the request and the answer, so the port number has to be put into
    // the new buffer as well.
    std::memcpy(full.data(), &port, 4);
    if (!DeviceIoControl(hub, code, full.data(), probe.ActualLength, full.data(), probe.ActualLength, &returned,
                         nullptr)) {
      return "";
    }
    // The text starts after the 4-byte port number and the 4-byte length. An empty name yields an
    // empty string, the same as a failed call.
    return Ansi(full, 8);
  }

  // Searches one hub depth first and calls itself for each nested hub, keeping the parent's handle
  // open meanwhile. It reports only through m_result; a hub that cannot be opened is passed over.
  void WalkHub(const std::string& hubName) {
    std::wstring path = L"\\\\.\\" + Wide(hubName);
    HANDLE hub = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hub == INVALID_HANDLE_VALUE) return;
    USB_NODE_INFORMATION node{};
    DWORD returned = 0;
    if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &node, 76, &node, 76, &returned, nullptr)) {
      const unsigned ports = node.u.HubInformation.HubDescriptor.bNumberOfPorts;
      // Ports count from 1 to the number the hub gives, both included. Testing m_result here ends
      // the outer loops once a nested hub has produced the serial.
      for (ULONG port = 1; port <= ports && m_result.empty(); ++port) {
        BYTE buffer[365] = {};
        auto* info = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer);
        info->ConnectionIndex = port;
        // The _EX request is tried first and the plain one is the fallback. A port for which both
        // fail is skipped without ending the hub's walk.
        if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, buffer, 365, buffer, 365, &returned,
                             nullptr)) {
          BYTE plain[365] = {};
          std::memcpy(plain, &port, 4);
          if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, plain, 365, plain, 365, &returned,
                               nullptr)) {
            continue;
          }
          // The two records keep the device descriptor and the hub flag at the same offsets, so a
          // plain answer can be read through the _EX structure. They differ in the byte at offset
          // 23, which is not used here.
          std::memcpy(buffer, plain, 365);
        }
        // A hub is entered and never compared with the wanted model, so its own ids play no part.
        if (info->DeviceIsHub) {
          std::string nested = PortName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port);
          if (!nested.empty()) WalkHub(nested);
          continue;
        }
        if (info->DeviceDescriptor.idVendor == m_vendor && info->DeviceDescriptor.idProduct == m_product) {
          std::string key = PortName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port);
          // The ids select the model, while the driver key selects the one unit. If the key
          // belongs to another unit, m_result stays empty and the search goes on in other hubs,
          // though not at later ports of this one.
          if (!key.empty() && EqualIgnoringCase(Wide(key), m_driverKey)) {
            m_result = ReadSerial(hub, port, info->DeviceDescriptor.iSerialNumber);
          }
          break;  // the walk of this hub ends at the first port of the model
        }
      }
    }
    CloseHandle(hub);
  }

  // Key names may differ in case between sources, so they are compared by lowercased characters;
  // different lengths fail at once.
  static bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
  }

  // A string descriptor in a 267-byte request; empty unless its type, length and size check.
  static Bytes StringDescriptor(HANDLE hub, ULONG port, BYTE index, WORD language) {
    // The 267 bytes are the 12-byte request header and 255 bytes of data, the largest length that
    // a descriptor's one-byte length field can state.
    BYTE request[267] = {};
    auto* r = reinterpret_cast<USB_DESCRIPTOR_REQUEST*>(request);
    r->ConnectionIndex = port;
    r->SetupPacket.wValue = static_cast<USHORT>(0x0300 | index);
    r->SetupPacket.wIndex = language;
    r->SetupPacket.wLength = 255;
    DWORD returned = 0;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, 267, request, 267, &returned,
                         nullptr)) {
      return {};
    }
    // The answer overwrites the request buffer, and the descriptor begins behind the 12-byte
    // header.
    const BYTE length = request[12];
    // Type 3 is a string descriptor. Its length is even, being two header bytes and two per
    // character, and the returned count must cover all of it: a 4-byte language list has to return
    // 16.
    if (request[13] != 3 || (length & 1) != 0 || returned != length + 12u) return {};
    return Bytes(request + 12, request + 12 + length);
  }

  // Index 0 with language 0 asks for the language list; the serial is then read in the first
  // language listed. The bytes 07 04 give 0x0407.
  static std::wstring ReadSerial(HANDLE hub, ULONG port, BYTE serialIndex) {
    Bytes languages = StringDescriptor(hub, port, 0, 0);
    // Four bytes are the header and one language id. A serial index of 0 means that the device has
    // no serial-number string.
    if (languages.size() < 4 || serialIndex == 0) return L"";
    WORD language = WORD(languages[2] | (languages[3] << 8));
    Bytes text = StringDescriptor(hub, port, serialIndex, language);
    std::wstring serial;
    // The text starts behind the length and type bytes, and an empty descriptor leaves the serial
    // empty.
    for (size_t at = 2; at + 1 < text.size(); at += 2) serial += static_cast<wchar_t>(text[at] | (text[at + 1] << 8));
    return serial;
  }

  WORD m_vendor;
  WORD m_product;
  std::wstring m_driverKey;
  // Doubles as the stop signal: while it is empty the loops in Run and WalkHub go on. A matching
  // device with an empty serial therefore does not end the search.
  std::wstring m_result;
};

std::shared_ptr<UsbHubSpec> Hub(std::vector<UsbPortSpec> ports) {
  return std::make_shared<UsbHubSpec>(UsbHubSpec{std::move(ports)});
}
// A port holds a device, a hub or neither; the type of the pointer picks the overload. Position in
// the vector passed to Hub sets the port number, the first entry being port 1.
UsbPortSpec On(std::shared_ptr<IUsbDevice> device) { return UsbPortSpec{std::move(device), nullptr, {}}; }
UsbPortSpec On(std::shared_ptr<UsbHubSpec> hub) { return UsbPortSpec{nullptr, std::move(hub), {}}; }
UsbPortSpec Empty() { return UsbPortSpec{}; }

// The members are public because the case lambdas reach them through a UsbHubTest reference, which
// the test classes derived from it could not do with protected members.
class UsbHubTest : public ::testing::Test {
 public:
  // Both scanners have device keys before a test starts, so a walk can look for either by its key
  // name. The fake devices get none here; cases that search for one set driverKeyName on its port.
  UsbHubTest() {
    first = sim::SimDevice::Create(L"SN-FIRST-01", std::make_shared<sim::NullSimDeviceModel>());
    second = sim::SimDevice::Create(L"SN-SECOND-02", std::make_shared<sim::NullSimDeviceModel>());
    firstKey = pnp::DriverKeyName(pnp::EnsureDeviceKey(first->Identity()));
    secondKey = pnp::DriverKeyName(pnp::EnsureDeviceKey(second->Identity()));
    // A device of the model without a serial-number string, and a device of another maker.
    noSerial = std::make_shared<FakeUsbDevice>(LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, 0, L"");
    other = std::make_shared<FakeUsbDevice>(0x1234, 0x5678, 3, L"OTHER");
  }

  // Declared first so that it exists before the constructor body creates the device keys, and is
  // destroyed after the devices.
  testing::TempRoot root;
  std::shared_ptr<sim::SimDevice> first, second;
  std::wstring firstKey, secondKey;
  std::shared_ptr<IUsbDevice> noSerial, other;
};

// The topology and the wanted key are functions, evaluated when the row runs, because they depend
// on the fixture's devices. A null entry in a topology leaves that controller number unused: three
// nulls put the only root hub on HCD3.
struct WalkCase {
  const char* name;
  std::function<UsbTopology(UsbHubTest&)> topology;
  std::function<std::wstring(UsbHubTest&)> wanted;
  std::wstring serial;
};

TEST_F(UsbHubTest, SerialNumberWalkOverDescribedTopologies) {
  const WalkCase cases[] = {
      {"the scanner on the root hub", [](UsbHubTest& t) { return UsbTopology{{Hub({Empty(), On(t.first)})}}; },
       [](UsbHubTest& t) { return t.firstKey; }, L"SN-FIRST-01"},
      {"the driver key compares ignoring case",
       [](UsbHubTest& t) { return UsbTopology{{Hub({On(t.first)})}}; },
       [](UsbHubTest& t) {
         // The lowercased key still has to find the scanner, whose port reports the key in its own
         // case.
         std::wstring key = t.firstKey;
         for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
         return key;
       },
       L"SN-FIRST-01"},
      {"behind a nested hub after another maker's device",
       [](UsbHubTest& t) {
         // The scanner is two hubs below the root: root port 2, then port 2 of that hub, then port
         // 1. The device on root port 1 has other ids and must not stop the walk.
         return UsbTopology{{Hub({On(t.other), On(Hub({Empty(), On(Hub({On(t.first)}))}))})}};
       },
       [](UsbHubTest& t) { return t.firstKey; }, L"SN-FIRST-01"},
      {"a second device of the model on a hub of its own",
       [](UsbHubTest& t) { return UsbTopology{{Hub({On(Hub({On(t.first)})), On(Hub({On(t.second)}))})}}; },
       [](UsbHubTest& t) { return t.secondKey; }, L"SN-SECOND-02"},
      {"a second device of the model behind the first on one hub is not examined",
       [](UsbHubTest& t) { return UsbTopology{{Hub({On(t.first), On(t.second)})}}; },
       [](UsbHubTest& t) { return t.secondKey; }, L""},
      {"a device without a serial-number string",
       [](UsbHubTest& t) {
         // The wanted key equals this one apart from case, so the walk reaches ReadSerial, and the
         // empty result comes from the serial index 0.
         UsbPortSpec port = On(t.noSerial);
         port.driverKeyName = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0009";
         return UsbTopology{{Hub({port})}};
       },
       [](UsbHubTest&) { return std::wstring(L"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0009"); }, L""},
      {"a device of the model answering in its own language",
       [](UsbHubTest&) {
         // Expecting DE77 shows that the serial came from string 5 in the device's listed
         // language, 0x0407, since the identity holds a different text.
         UsbPortSpec port = On(std::make_shared<FakeUsbDevice>(LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, 5, L"DE77"));
         port.driverKeyName = L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007";
         return UsbTopology{{Hub({port})}};
       },
       [](UsbHubTest&) { return std::wstring(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0007"); }, L"DE77"},
      {"only on the fourth host controller",
       [](UsbHubTest& t) { return UsbTopology{{nullptr, nullptr, nullptr, Hub({Empty(), Empty(), On(t.second)})}}; },
       [](UsbHubTest& t) { return t.secondKey; }, L"SN-SECOND-02"},
      {"no host controller", [](UsbHubTest&) { return UsbTopology{}; }, [](UsbHubTest& t) { return t.firstKey; },
       L""},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The topology stays installed as long as the token lives, so it needs a name; it is released
    // at the end of each round before the next row's is set.
    auto token = SetUsbTopology(c.topology(*this));
    EXPECT_EQ(SerialNumberWalk(LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, c.wanted(*this)).Run(), c.serial);
  }
}

// No topology is set here, so the hub tree comes from the devices present. Only the first scanner
// is plugged in; the second merely exists.
TEST_F(UsbHubTest, DefaultTopologyShowsThePresentScannersOnTheFirstRootHub) {
  sim::SimInProcessPlug plug(first);
  ASSERT_TRUE(plug.Plugged());
  EXPECT_EQ(SerialNumberWalk(LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, firstKey).Run(), L"SN-FIRST-01");
  // Without a described topology there is a single controller, so number 1 must be missing.
  HANDLE absent = CreateFileW(L"\\\\.\\HCD1", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(absent, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// One control code on a hub handle of the topology below: root hub port 1 the first scanner,
// port 2 a hub (its port 1 the second scanner, port 2 empty), port 3 empty.
struct IoctlCase {
  const char* name;
  const wchar_t* hub;
  DWORD code;
  // Its size is also the input length passed to the call, independent of outSize.
  Bytes in;
  DWORD outSize;
  DWORD error;                 // 0: succeeds
  DWORD returned;              // bytes returned on success
  std::map<size_t, BYTE> at;   // bytes of the answer at these offsets
};

// Builds a zeroed request with the port number in its first four bytes; size must be at least 4.
Bytes Port(ULONG port, size_t size) {
  Bytes in(size);
  std::memcpy(in.data(), &port, 4);
  return in;
}

// Lays out a descriptor request by offset: wValue at 6, wIndex at 8 and wLength at 10, low byte
// first. Language 0x0409 becomes 09 04. The two bytes at 4 and 5 stay zero.
Bytes DescriptorRequest(ULONG port, WORD value, WORD index, WORD length) {
  Bytes in = Port(port, 267);
  in[6] = BYTE(value);
  in[7] = BYTE(value >> 8);
  in[8] = BYTE(index);
  in[9] = BYTE(index >> 8);
  in[10] = BYTE(length);
  in[11] = BYTE(length >> 8);
  return in;
}

TEST_F(UsbHubTest, ControlCodesOfAHub) {
  auto token = SetUsbTopology(UsbTopology{{Hub({On(first), On(Hub({On(second), Empty()})), Empty()})}});
  const std::wstring serialSecond = L"SN-SECOND-02";
  // In connection answers the device descriptor starts at offset 4, which puts the vendor id at 12
  // and the serial index at 20; speed is at 23, the hub flag at 24 and the status at 31. Name
  // lengths count the terminator: USB#HUB#0&2 has 11 characters, so 8 + 2 * 12 = 32. The serial
  // SN-SECOND-02 takes 12 + 2 + 24 = 38 bytes, its last character at 36.
  const IoctlCase cases[] = {
      {"node information: 76 bytes, the port count", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_INFORMATION, {}, 76, 0, 76,
       {{0, 0}, {5, 0x29}, {6, 3}}},
      {"node information of the nested hub", L"USB#HUB#0&2", IOCTL_USB_GET_NODE_INFORMATION, {}, 76, 0, 76,
       {{6, 2}, {75, 1}}},
      {"node information in too small a buffer", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_INFORMATION, {}, 75,
       ERROR_INSUFFICIENT_BUFFER, 0, {}},
      {"connection _EX: the scanner's descriptor, high speed", L"USB#ROOT_HUB#0",
       IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Port(1, 365), 365, 0, 35,
       {{4, 18}, {12, BYTE(LMN45_USB_VENDOR_ID)}, {13, BYTE(LMN45_USB_VENDOR_ID >> 8)},
        {14, BYTE(LMN45_USB_PRODUCT_ID)}, {20, 3}, {23, UsbHighSpeed}, {24, 0}, {31, DeviceConnected}}},
      {"plain connection: LowSpeed 0", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Port(1, 365), 365,
       0, 35, {{20, 3}, {23, 0}, {31, DeviceConnected}}},
      {"connection of a hub", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Port(2, 365), 365, 0,
       35, {{0, 2}, {8, 9}, {24, 1}, {31, DeviceConnected}}},
      {"connection of an empty port", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Port(3, 365),
       365, 0, 35, {{4, 0}, {24, 0}, {31, NoDeviceConnected}}},
      {"port 0", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Port(0, 365), 365,
       ERROR_INVALID_PARAMETER, 0, {}},
      {"a port past the last", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Port(4, 365), 365,
       ERROR_INVALID_PARAMETER, 0, {}},
      {"connection name, the 10-byte call: the length", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_NAME,
       Port(2, 10), 10, 0, 10, {{0, 2}, {4, BYTE(8 + 2 * 12)}, {8, 'U'}}},
      {"connection name in full", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_NAME, Port(2, 32), 32, 0, 32,
       {{8, 'U'}, {22, '#'}, {24, '0'}, {26, '&'}, {28, '2'}, {30, 0}, {31, 0}}},
      {"connection name of a device port is empty", L"USB#ROOT_HUB#0", IOCTL_USB_GET_NODE_CONNECTION_NAME, Port(1, 10),
       10, 0, 10, {{4, 10}, {8, 0}}},
      {"driver key name length", L"USB#HUB#0&2", IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, Port(1, 10), 10, 0, 10,
       {{4, BYTE(8 + 2 * (secondKey.size() + 1))}, {8, '{'}}},
      {"driver key name of an empty port", L"USB#HUB#0&2", IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, Port(2, 10),
       10, ERROR_DEVICE_NOT_CONNECTED, 0, {}},
      {"the language list", L"USB#HUB#0&2", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
       DescriptorRequest(1, 0x0300, 0, 255), 267, 0, 16, {{0, 1}, {12, 4}, {13, 3}, {14, 0x09}, {15, 0x04}}},
      {"the serial-number string", L"USB#HUB#0&2", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
       DescriptorRequest(1, 0x0303, 0x0409, 255), 267, 0, DWORD(12 + 2 + 2 * serialSecond.size()),
       {{12, BYTE(2 + 2 * serialSecond.size())}, {13, 3}, {14, 'S'}, {15, 0}, {36, '2'}}},
      {"the device descriptor cut to wLength", L"USB#ROOT_HUB#0", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
       DescriptorRequest(1, 0x0100, 0, 8), 267, 0, 20, {{12, 18}, {13, 1}}},
      {"a string the device lacks stalls", L"USB#ROOT_HUB#0", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
       DescriptorRequest(1, 0x0309, 0x0409, 255), 267, ERROR_GEN_FAILURE, 0, {}},
      {"a descriptor of an empty port", L"USB#ROOT_HUB#0", IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION,
       DescriptorRequest(3, 0x0100, 0, 18), 267, ERROR_DEVICE_NOT_CONNECTED, 0, {}},
      {"a code hubs do not know", L"USB#ROOT_HUB#0", 0x220424u, Port(1, 16), 16, ERROR_INVALID_FUNCTION, 0, {}},
  };
  for (const IoctlCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = std::wstring(L"\\\\.\\") + c.hub;
    HANDLE hub = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    Bytes buffer = c.in;
    // One buffer serves as input and output, so it is sized for the larger. The call is still told
    // the row's own sizes, which lets the 75-byte row test a buffer that is one byte short.
    buffer.resize(std::max<size_t>(buffer.size(), c.outSize));
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(hub, c.code, buffer.data(), static_cast<DWORD>(c.in.size()), buffer.data(), c.outSize,
                              &returned, nullptr);
    if (c.error == 0) {
      ASSERT_TRUE(ok) << GetLastError();
      EXPECT_EQ(returned, c.returned);
      // The bounds-checked at() makes a wrong offset in a row throw instead of reading past the
      // buffer.
      for (const auto& [offset, value] : c.at) EXPECT_EQ(buffer.at(offset), value) << "offset " << offset;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
    }
    CloseHandle(hub);
  }
}

TEST_F(UsbHubTest, HostControllerNamesItsRootHubAndHubsLeaveWithTheTopology) {
  // Controller 0 is left out and controller 1 has a root hub with one nested hub on port 1. The
  // nested hub is therefore named USB#HUB#1&1, controller first and port second.
  auto token = SetUsbTopology(UsbTopology{{nullptr, Hub({On(Hub({Empty()}))})}});
  // The lowercase name checks that controller names open regardless of case.
  HANDLE hcd = CreateFileW(L"\\\\.\\hcd1", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hcd, INVALID_HANDLE_VALUE);
  USB_ROOT_HUB_NAME probe{};
  DWORD returned = 0;
  // Six bytes hold the 4-byte length and one character, the least that is accepted; the call with
  // five bytes below must fail.
  ASSERT_TRUE(DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &probe, 6, &returned, nullptr));
  const std::wstring name = L"USB#ROOT_HUB#1";
  // The name has 14 characters, so with its terminator the full record is 4 + 2 * 15 = 34 bytes,
  // although only six are returned.
  EXPECT_EQ(probe.ActualLength, 4 + 2 * (name.size() + 1));
  EXPECT_EQ(returned, 6u);
  EXPECT_EQ(probe.RootHubName[0], L'U');
  EXPECT_FALSE(DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &probe, 5, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(hcd);

  HANDLE nested = CreateFileW(L"\\\\.\\USB#HUB#1&1", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nested, INVALID_HANDLE_VALUE);
  // These are an unused controller, a port without a hub, the root hub of the unused controller
  // and a hub name that lacks its port number.
  for (const wchar_t* missing : {L"\\\\.\\HCD0", L"\\\\.\\USB#HUB#1&2", L"\\\\.\\USB#ROOT_HUB#0", L"\\\\.\\USB#HUB#1&"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(missing)));
    EXPECT_EQ(CreateFileW(missing, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
  }
  token.reset();  // the hub is gone from the tree: its handle answers that the device left
  USB_NODE_INFORMATION node{};
  // The handle opened earlier outlives the topology: requests on it fail, but it still has to be
  // closed.
  EXPECT_FALSE(DeviceIoControl(nested, IOCTL_USB_GET_NODE_INFORMATION, nullptr, 0, &node, 76, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  CloseHandle(nested);
}

}  // namespace
}  // namespace lmn45::platform::usb
