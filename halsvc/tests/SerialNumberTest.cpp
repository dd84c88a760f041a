// The device's serial number read from the USB hub it is on, over described hub trees: the
// walk through host controllers and nested hubs, the first port of the model per hub, the
// driver key that must match, a device without a serial-number string; and the device key's
// SerialNumber written on a matched arrival.
#include <gtest/gtest.h>

#include <functional>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/UsbSerialNumber.h"
#include "halsvc/ZELHALServiceModule.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbHub.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::halsvc {
namespace {

using platform::usb::IUsbChannel;
using platform::usb::IUsbDevice;
using platform::usb::UsbHubSpec;
using platform::usb::UsbPortSpec;
using platform::usb::UsbTopology;

// A device of the model whose device descriptor has no serial-number string (iSerialNumber 0).
class DeviceWithoutSerial final : public IUsbDevice {
 public:
  // The identity does carry a serial text, so a lookup that took it from here instead of from the
  // descriptors would give NOSERIAL and not the empty string the test expects.
  platform::usb::UsbDeviceIdentity Identity() const override {
    return {LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, L"NOSERIAL"};
  }
  bool IsPresent() const override { return true; }
  DWORD Open(std::unique_ptr<IUsbChannel>& channel) override {
    channel = std::make_unique<Channel>();
    return 0;
  }

 private:
  struct Channel final : IUsbChannel {
    void Submit(uint64_t, platform::usb::UsbRequest request, platform::usb::UsbCompletion done) override {
      platform::usb::UsbResult result;
      // The high byte of wValue is the descriptor type and the low byte its index, so 0x0100 asks
      // for the device descriptor. Of its 18 bytes the last four are manufacturer string 1,
      // product string 2, serial-number string 0 (none) and one configuration.
      if (request.setup.wValue == 0x0100)
        result.in = {18, 1, 0, 2, 0, 0, 0, 64, BYTE(LMN45_USB_VENDOR_ID), BYTE(LMN45_USB_VENDOR_ID >> 8),
                     BYTE(LMN45_USB_PRODUCT_ID), BYTE(LMN45_USB_PRODUCT_ID >> 8), 0, 1, 1, 2, 0, 1};
      else if (request.setup.wValue == 0x0300)
        result.in = {4, 3, 0x09, 0x04};
      else
        result.error = ERROR_GEN_FAILURE;
      // A device sends no more than wLength bytes, so a caller that asks for the first 8 bytes of
      // the descriptor gets 8 and not 18.
      if (result.in.size() > request.setup.wLength) result.in.resize(request.setup.wLength);
      result.transferred = static_cast<DWORD>(result.in.size());
      done(std::move(result));
    }
    // Submit completes each request before it returns, so there is never one left to cancel.
    void Cancel(uint64_t) override {}
  };
};

// These helpers let a hub tree be written as one nested expression. A port holds a device, a
// further hub or nothing, and its place in the list is its place on the hub.
std::shared_ptr<UsbHubSpec> Hub(std::vector<UsbPortSpec> ports) {
  return std::make_shared<UsbHubSpec>(UsbHubSpec{std::move(ports)});
}
UsbPortSpec On(std::shared_ptr<IUsbDevice> device) { return UsbPortSpec{std::move(device), nullptr, {}}; }
UsbPortSpec On(std::shared_ptr<UsbHubSpec> hub) { return UsbPortSpec{nullptr, std::move(hub), {}}; }
UsbPortSpec Empty() { return UsbPortSpec{}; }

class SerialNumberTest : public ::testing::Test {
 public:
  // The temporary root is a member and so exists before this body runs, which puts the device keys
  // into it. The first device has to get its key before the second: the tests count on its key
  // being 0000, both in the driver key name of the device without a serial and in the instance
  // name lmn45halsvc_0000_0.
  SerialNumberTest() {
    first = sim::SimDevice::Create(L"SN-First-01", std::make_shared<sim::NullSimDeviceModel>());
    second = sim::SimDevice::Create(L"SN-SECOND-02", std::make_shared<sim::NullSimDeviceModel>());
    firstKey = DeviceKeyPath(platform::pnp::EnsureDeviceKey(first->Identity()));
    secondKey = DeviceKeyPath(platform::pnp::EnsureDeviceKey(second->Identity()));
    firstPath = platform::usb::DeviceInterfacePath(first->Identity());
  }
  std::wstring SerialValue(const std::wstring& deviceKey) { return ReadDeviceKeyString(deviceKey, L"SerialNumber"); }
  void SetSerialValue(const std::wstring& deviceKey, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, deviceKey.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    // The size of a REG_SZ value is in bytes and takes in the terminating null: the 11 characters
    // of SN-FIRST-01 are stored as 12.
    RegSetValueExW(key, L"SerialNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  lmn45::testing::TempRoot root;
  std::shared_ptr<sim::SimDevice> first, second;
  std::shared_ptr<IUsbDevice> noSerial = std::make_shared<DeviceWithoutSerial>();
  std::wstring firstKey, secondKey, firstPath;
};

TEST_F(SerialNumberTest, TheSerialNumberIsFoundThroughTheHubTree) {
  struct Case {
    const char* name;
    // The rows take the fixture as a parameter because the devices and their keys differ from test
    // to test, so a tree can only be built once the test runs.
    std::function<UsbTopology(SerialNumberTest&)> topology;
    std::function<std::wstring(SerialNumberTest&)> deviceKey;
    std::wstring serial;
  };
  // A port has to pass two checks: it is the first one on its hub with the model's ids, and its
  // driver key name is that of the wanted device key. With both devices on one hub the search for
  // the second stops at the first, whose key differs, and gives the empty string; with each on a
  // hub of its own both are found. Null entries stand for host controllers without a hub and must
  // not end the walk before the fourth.
  const Case cases[] = {
      {"on the root hub", [](SerialNumberTest& t) { return UsbTopology{{Hub({Empty(), On(t.first)})}}; },
       [](SerialNumberTest& t) { return t.firstKey; }, L"SN-First-01"},
      {"behind two nested hubs",
       [](SerialNumberTest& t) { return UsbTopology{{Hub({Empty(), On(Hub({Empty(), On(Hub({On(t.first)}))}))})}}; },
       [](SerialNumberTest& t) { return t.firstKey; }, L"SN-First-01"},
      {"a second device of the model on a hub of its own",
       [](SerialNumberTest& t) { return UsbTopology{{Hub({On(Hub({On(t.first)})), On(Hub({On(t.second)}))})}}; },
       [](SerialNumberTest& t) { return t.secondKey; }, L"SN-SECOND-02"},
      {"a second device of the model behind the first on one hub is not looked at",
       [](SerialNumberTest& t) { return UsbTopology{{Hub({On(t.first), On(t.second)})}}; },
       [](SerialNumberTest& t) { return t.secondKey; }, L""},
      {"the first device of the model on a hub, when it is the wanted one",
       [](SerialNumberTest& t) { return UsbTopology{{Hub({On(t.first), On(t.second)})}}; },
       [](SerialNumberTest& t) { return t.firstKey; }, L"SN-First-01"},
      {"a device without a serial-number string",
       [](SerialNumberTest& t) {
         // The port is given the driver key name of the first device's key, 0000. The driver key
         // therefore matches, and the empty result comes from the missing string and not from a
         // mismatch.
         UsbPortSpec port = On(t.noSerial);
         port.driverKeyName = platform::pnp::DriverKeyName(L"0000");
         return UsbTopology{{Hub({port})}};
       },
       [](SerialNumberTest& t) { return t.firstKey; }, L""},
      {"only on the fourth host controller",
       [](SerialNumberTest& t) { return UsbTopology{{nullptr, nullptr, nullptr, Hub({Empty(), On(t.second)})}}; },
       [](SerialNumberTest& t) { return t.secondKey; }, L"SN-SECOND-02"},
      {"no host controller", [](SerialNumberTest&) { return UsbTopology{}; },
       [](SerialNumberTest& t) { return t.firstKey; }, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The token is held in a variable to the end of the round, so that it outlives the lookup
    // below.
    auto token = platform::usb::SetUsbTopology(c.topology(*this));
    EXPECT_EQ(GetUsbSerialNumber(LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, DriverKeyNameOf(c.deviceKey(*this))),
              c.serial);
  }
}

TEST_F(SerialNumberTest, IdsAndDriverKeyNamesOfNames) {
  struct Case {
    const wchar_t* name;
    DWORD vendor, product;
  };
  // The ids are read as hexadecimal after vid_ and &pid_ in either case, and may have fewer than
  // four digits, as pid_1 shows. A vendor that is not a number leaves both at 0, even with a good
  // product behind it. A product that follows # instead of & is not taken, while the vendor before
  // it still counts.
  const Case cases[] = {
      {L"\\\\?\\usb#vid_2f45&pid_0145#SER01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", 0x2F45, 0x0145},
      {L"\\\\?\\USB#VID_2F45&PID_0145#SER01#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", 0x2F45, 0x0145},
      {L"\\\\?\\usb#vid_04b8&pid_1#x", 0x04B8, 0x1},
      {L"\\\\?\\root#image#0000", 0, 0},
      {L"vid_zz&pid_0145", 0, 0},
      {L"vid_2f45#pid_0145", 0x2F45, 0},
  };
  for (const Case& c : cases) {
    // Both start at 7, a value no row expects, so that a 0 shows that the function wrote it.
    DWORD vendor = 7, product = 7;
    VendorProductOf(c.name, &vendor, &product);
    EXPECT_EQ(vendor, c.vendor) << std::wstring(c.name).size();
    EXPECT_EQ(product, c.product) << std::wstring(c.name).size();
  }
  // The driver key name is the end of the device key's path from the brace on: the class GUID, a
  // backslash and the key's number. A path without a brace gives the empty string.
  EXPECT_EQ(DriverKeyNameOf(DeviceKeyPath(L"0003")), L"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003");
  EXPECT_EQ(DriverKeyNameOf(L"no brace"), L"");
}

TEST_F(SerialNumberTest, AMatchedArrivalKeepsTheLowerCasedSerialInTheDeviceKey) {
  // Only the first device is in this tree. The update of the second one further down therefore
  // finds no serial number.
  auto token = platform::usb::SetUsbTopology(UsbTopology{{Hub({On(Hub({On(first)}))})}});
  struct Case {
    const wchar_t* before;  // null: no value
    std::wstring after;
  };
  // The rows build on each other, since they write to the same key. The row with null must come
  // first, while the key has no value yet. The comparison ignores case, so SN-FIRST-01 stays in
  // capitals, whereas a value that really differs is replaced by the lower-cased serial.
  const Case cases[] = {
      {nullptr, L"sn-first-01"},
      {L"SN-FIRST-01", L"SN-FIRST-01"},  // the same but for case: left as it is
      {L"old", L"sn-first-01"},
  };
  for (const Case& c : cases) {
    if (c.before) SetSerialValue(firstKey, c.before);
    UpdateDeviceSerialNumber(firstKey, firstPath);
    EXPECT_EQ(SerialValue(firstKey), c.after);
  }
  // Not found: the value stays.
  SetSerialValue(secondKey, L"kept");
  UpdateDeviceSerialNumber(secondKey, platform::usb::DeviceInterfacePath(second->Identity()));
  EXPECT_EQ(SerialValue(secondKey), L"kept");

  // Through the service's device event, also without an own scanner.
  SetSerialValue(firstKey, L"old");
  InstanceIdentity identity;
  ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe", &identity);
  // The service gets its device key from the number in its file name, so 0000 has to lead to the
  // first device's key; otherwise the arrival would update some other key.
  ASSERT_EQ(identity.deviceKey, firstKey);
  identity.symbolicName = firstPath;
  CZELHALServiceModuleT module(identity);
  // This value of NoButtonPoll means no own scanner, so the serial number has to be written
  // without one.
  module.CreateOwnScanner(kNoButtonPollValue);
  // The structure already holds one character of the name, which leaves room for the terminating
  // null when the length of the path is added.
  std::vector<BYTE> record(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + firstPath.size() * sizeof(wchar_t));
  auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
  broadcast->dbcc_size = static_cast<DWORD>(record.size());
  broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  broadcast->dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
  std::copy(firstPath.begin(), firstPath.end(), broadcast->dbcc_name);
  broadcast->dbcc_name[firstPath.size()] = L'\0';
  // The name in the record equals the symbolic name of the identity, which makes this a matched
  // arrival. The old value is then replaced as in the third row above.
  module.HandlerEx(SERVICE_CONTROL_DEVICEEVENT, DBT_DEVICEARRIVAL, record.data());
  EXPECT_EQ(SerialValue(firstKey), L"sn-first-01");
}

}  // namespace
}  // namespace lmn45::halsvc
