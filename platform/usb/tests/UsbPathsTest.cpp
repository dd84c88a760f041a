/*
 * Checks the text forms of a USB device identity: building its interface path and instance id, and
 * parsing an interface path back into ids and serial.
 */
#include <gtest/gtest.h>

#include "platform/usb/UsbDevice.h"

namespace lmn45::platform::usb {
namespace {

TEST(UsbPathsTest, InterfacePathAndInstanceIdOfADevice) {
  // Mixed case and a leading zero show the formatting: the interface path is all lowercase, the
  // instance id uppercase, and ids are padded to four hex digits.
  UsbDeviceIdentity id{0x0ABC, 0x00F1, L"Sn-1.x_Y"};
  EXPECT_EQ(DeviceInterfacePath(id), L"\\\\?\\usb#vid_0abc&pid_00f1#sn-1.x_y#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  EXPECT_EQ(DeviceInstanceId(id), L"USB\\VID_0ABC&PID_00F1\\SN-1.X_Y");
}

TEST(UsbPathsTest, ParsingInterfacePaths) {
  struct Case {
    const wchar_t* path;
    bool ok;
    WORD vid;
    WORD pid;
    const wchar_t* serial;
  };
  // Rejected are an empty serial, a slash, a dot-dot serial, a three-digit id, another interface
  // class and trailing text. Accepted serials keep their case.
  const Case cases[] = {
      {L"\\\\?\\usb#vid_2f45&pid_0145#abc#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", true, 0x2F45, 0x0145, L"abc"},
      {L"\\\\?\\USB#VID_2F45&PID_0145#ABC#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", true, 0x2F45, 0x0145, L"ABC"},
      {L"\\\\?\\usb#vid_2f45&pid_0145##{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false},
      {L"\\\\?\\usb#vid_2f45&pid_0145#a/b#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false},
      {L"\\\\?\\usb#vid_2f45&pid_0145#..#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false},
      {L"\\\\?\\usb#vid_2f4&pid_0145#abc#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false},
      {L"\\\\?\\usb#vid_2f45&pid_0145#abc#{00000000-810f-11d0-bec7-08002be2092f}", false},
      {L"\\\\?\\usb#vid_2f45&pid_0145#abc#{6bdd1fc6-810f-11d0-bec7-08002be2092f}x", false},
      {L"C:\\Windows\\file.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
    UsbDeviceIdentity id;
    ASSERT_EQ(ParseDeviceInterfacePath(c.path, id), c.ok);
    // Rejected rows leave serial null, so they must not reach the comparisons.
    if (!c.ok) continue;
    EXPECT_EQ(id.vendorId, c.vid);
    EXPECT_EQ(id.productId, c.pid);
    EXPECT_EQ(id.serial, c.serial);
  }
}

}  // namespace
}  // namespace lmn45::platform::usb
