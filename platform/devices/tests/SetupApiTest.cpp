/*
 * Tests the device-set calls with fake USB devices plugged into the test process. Each test first
 * makes a temporary root, then plugs its devices and keeps the returned plug objects in locals,
 * which are destroyed before the root. A helper walks a whole set and returns its interface paths;
 * the other tests call the functions directly to check errors, properties and keys.
 */
#include "platform/devices/SetupApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbDevice.h"

namespace {

using lmn45::platform::usb::IUsbChannel;
using lmn45::platform::usb::UsbDeviceIdentity;

// Supplies only an identity and a presence flag. Open refuses, so nothing tested here may depend
// on talking to the device.
class FakeDevice : public lmn45::platform::usb::IUsbDevice {
 public:
  FakeDevice(WORD vid, WORD pid, const wchar_t* serial) : m_identity{vid, pid, serial} {}
  UsbDeviceIdentity Identity() const override { return m_identity; }
  bool IsPresent() const override { return present.load(); }
  DWORD Open(std::unique_ptr<IUsbChannel>&) override { return ERROR_ACCESS_DENIED; }
  // Lets a test make the device vanish and return while its plug object stays in place.
  std::atomic<bool> present{true};

 private:
  UsbDeviceIdentity m_identity;
};

// Uses the model's own vendor and product numbers, so the device gets a device key; the last test
// uses other numbers to get none.
std::shared_ptr<FakeDevice> Scanner(const wchar_t* serial) {
  return std::make_shared<FakeDevice>(LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, serial);
}

// The interface paths of a set, by the two-call detail protocol.
std::vector<std::wstring> Paths(DWORD flags) {
  std::vector<std::wstring> paths;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, flags);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  // The loop has no bound of its own: the failing enumeration ends it, and the error check proves
  // that it was the end of the list and not a bad argument.
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_IMAGE, index, &data)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      break;
    }
    DWORD size = 0;
    // The first call has neither buffer nor size, so it must fail and still deliver the size.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Exactly the reported size, so the second call also proves that this size is enough.
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    // The fixed structure size, although the buffer is larger; the buffer's size goes in as a
    // separate argument.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr));
    paths.push_back(detail->DevicePath);
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  return paths;
}

// The empty result before plugging shows that the temporary root brings no devices of its own. The
// expected paths are in lower case although the serials are given as ONE and TWO.
TEST(SetupApiTest, InterfacesOfThePresentDevicesInPlugOrder) {
  lmn45::testing::TempRoot root;
  EXPECT_TRUE(Paths(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT).empty());
  auto first = Scanner(L"ONE");
  auto second = Scanner(L"TWO");
  auto plugFirst = lmn45::platform::usb::PlugInProcessDevice(first);
  auto plugSecond = lmn45::platform::usb::PlugInProcessDevice(second);
  EXPECT_EQ(Paths(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT),
            (std::vector<std::wstring>{L"\\\\?\\usb#vid_2f45&pid_0145#one#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
                                       L"\\\\?\\usb#vid_2f45&pid_0145#two#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"}));
}

TEST(SetupApiTest, DetailBufferRules) {
  lmn45::testing::TempRoot root;
  auto plug = lmn45::platform::usb::PlugInProcessDevice(Scanner(L"ONE"));
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                      DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_IMAGE, 0, &data));
  DWORD size = 0;
  // Only the size matters here; the result of this call is checked in the Paths helper.
  SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
  std::vector<BYTE> buffer(size);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
  struct Case {
    const char* name;
    DWORD cbSize;
    DWORD bufferSize;
    DWORD error;
  };
  // Each case breaks one rule alone: the first has room enough but a wrong cbSize, the second a
  // right cbSize but a buffer one byte too small.
  const Case cases[] = {
      {"whole size as cbSize", size, size, ERROR_INVALID_USER_BUFFER},
      {"one byte short", sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), size - 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail->cbSize = c.cbSize;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, c.bufferSize, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetupDiDestroyDeviceInfoList(set);
  // The first call closed the handle, so a second one must be refused.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
}

// Separates what stays after unplugging, the device key and the node number, from what follows the
// device's presence.
TEST(SetupApiTest, ARemovedDeviceKeepsItsKeyButIsNotStarted) {
  lmn45::testing::TempRoot root;
  auto scanner = Scanner(L"ONE");
  auto plug = lmn45::platform::usb::PlugInProcessDevice(scanner);
  ASSERT_EQ(Paths(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT).size(), 1u);  // installs its key
  scanner->present = false;
  EXPECT_TRUE(Paths(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT).empty());
  // Without DIGCF_PRESENT the set also takes installed devices, so the key made above brings the
  // absent scanner back.
  EXPECT_EQ(Paths(DIGCF_DEVICEINTERFACE).size(), 1u);

  // Taken while the scanner is absent, so its entry comes from the installed devices and still
  // gets a node number.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  ULONG status = 0, problem = 0;
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, info.DevInst, 0), CR_NO_SUCH_DEVNODE);
  // The same node number is asked again without a new set, so the changed answer shows that the
  // status follows the device and not the snapshot.
  scanner->present = true;
  EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, info.DevInst, 0), CR_SUCCESS);
  EXPECT_NE(status & DN_STARTED, 0u);
  SetupDiDestroyDeviceInfoList(set);
}

TEST(SetupApiTest, PropertiesAndTheDeviceKey) {
  lmn45::testing::TempRoot root;
  auto plug = lmn45::platform::usb::PlugInProcessDevice(Scanner(L"ONE"));
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  // With one device, index 1 is already past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));

  struct Case {
    DWORD property;
    DWORD type;
    std::wstring value;  // with its terminators
  };
  // The key number is 0000 because this is the first device installed in a fresh root. The driver
  // and friendly name need a device key, whereas the hardware IDs are built from the identity
  // alone.
  const Case cases[] = {
      {SPDRP_DRIVER, REG_SZ, std::wstring(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000") + L'\0'},
      {SPDRP_HARDWAREID, REG_MULTI_SZ,
       std::wstring(L"USB\\VID_2F45&PID_0145&REV_0100") + L'\0' + L"USB\\VID_2F45&PID_0145" + L'\0' + L'\0'},
      {SPDRP_FRIENDLYNAME, REG_SZ, std::wstring(L"Kestrelon Lumerin N45") + L'\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    WCHAR buffer[260] = {};
    DWORD type = 0, needed = 0;
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &info, c.property, &type, reinterpret_cast<BYTE*>(buffer),
                                                  sizeof(buffer), &needed));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(needed, c.value.size() * sizeof(WCHAR));
    // Built with an explicit length so that the nulls inside the multi-string and at its end are
    // compared too; a plain conversion would stop at the first one.
    EXPECT_EQ(std::wstring(buffer, c.value.size()), c.value);
    // One byte less than needed must fail. The argument is computed before the call writes the
    // size back, so using the same variable for both works.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &info, c.property, &type, reinterpret_cast<BYTE*>(buffer),
                                                   needed - 1, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }

  HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
  ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  WCHAR name[260] = {};
  // In bytes, not characters, as the registry call expects.
  DWORD size = sizeof(name);
  ASSERT_EQ(RegQueryValueExW(key, L"SymbolicName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size),
            ERROR_SUCCESS);
  // The key's symbolic name must equal the interface path that the first test expects for the same
  // serial, so either one leads to the same device.
  EXPECT_EQ(std::wstring(name), L"\\\\?\\usb#vid_2f45&pid_0145#one#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  RegCloseKey(key);
  SetupDiDestroyDeviceInfoList(set);
}

// An unknown model is still enumerated, but it has no key number. The driver property and the key
// must therefore both fail, even with a buffer that is large enough.
TEST(SetupApiTest, ADeviceOfAnotherModelHasAnInterfaceButNoKey) {
  lmn45::testing::TempRoot root;
  auto plug = lmn45::platform::usb::PlugInProcessDevice(std::make_shared<FakeDevice>(0x1111, 0x2222, L"X"));
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                      DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &info));
  WCHAR buffer[260];
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DRIVER, nullptr, reinterpret_cast<BYTE*>(buffer),
                                                 sizeof(buffer), nullptr));
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
            reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
