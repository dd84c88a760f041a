// Discovery of the present scanners of the model.
#include "lld/transport/usb/ScannerEnum.h"

#include <gtest/gtest.h>

#include "common/log/testing/FakeLog.h"
#include "platform/base/WinError.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::testing {
namespace {

// Tests the identifier match on bare path strings first, then the whole walk with devices plugged
// into the test's process. The walk's results are read from m_ScannerPaths and from the log, and
// both depend on the order in which devices were plugged. A device counts as present while its
// plug object lives and it still reports itself present, so scopes and Unplug control what a walk
// sees. The identifiers must be set before a call, since CScannerEnum compares against its current
// fields.
TEST(ScannerEnumTest, IsScannerPathMatchesLowerCaseIdentifiers) {
  struct Case {
    const wchar_t* path;
    DWORD vid;
    DWORD pid;
    bool match;
  };
  const wchar_t* path = L"\\\\?\\usb#vid_0abc&pid_0123#5&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
  // 0x0ABC is looked for as "vid_0abc", so upper-case letters fail and so does "vid_abc", which
  // lacks the padding zero. 0xFFFF opens up the product only: as a vendor it fails even when the
  // product matches.
  const Case cases[] = {
      {path, 0x0ABC, 0x0123, true},
      {path, 0x0ABC, 0xFFFF, true},
      {path, 0x0ABC, 0x0124, false},
      {path, 0x0ABD, 0xFFFF, false},
      {path, 0xFFFF, 0x0123, false},
      {path, 0xFFFF, 0xFFFF, false},
      {L"\\\\?\\usb#VID_0ABC&PID_0123#5&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", 0x0ABC, 0x0123, false},
      {L"\\\\?\\usb#vid_abc&pid_123#x", 0x0ABC, 0x0123, false},
  };
  CScannerEnum scanners;
  for (const Case& c : cases) {
    // The identifiers appear in decimal in a failure message: 0x0ABC is shown as 2748.
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)) + " " + std::to_string(c.vid) + "/" +
                 std::to_string(c.pid));
    scanners.m_dwVID = c.vid;
    scanners.m_dwPID = c.pid;
    EXPECT_EQ(scanners.IsScannerPath(c.path), c.match);
  }
}

// A present device of another vendor.
class OtherDevice : public platform::usb::IUsbDevice {
 public:
  platform::usb::UsbDeviceIdentity Identity() const override { return {0x1234, 0x5678, L"OTHER"}; }
  bool IsPresent() const override { return true; }
  DWORD Open(std::unique_ptr<platform::usb::IUsbChannel>&) override { return ERROR_ACCESS_DENIED; }
};

class FindScannersTest : public ::testing::Test {
 protected:
  FindScannersTest() : published(&log) {
    log.SetFlags(L"Scanner Enumerator", LEC_INFO);
    scanners.m_dwVID = LMN45_USB_VENDOR_ID;
    scanners.m_dwPID = LMN45_USB_PRODUCT_ID;
  }
  std::shared_ptr<sim::SimDevice> Scanner(const wchar_t* serial) {
    return sim::SimDevice::Create(serial, std::make_shared<sim::NullSimDeviceModel>());
  }
  static std::wstring PathOf(const std::shared_ptr<sim::SimDevice>& d) {
    return platform::usb::DeviceInterfacePath(d->Identity());
  }
  std::vector<std::wstring> Found() { return {scanners.m_ScannerPaths.begin(), scanners.m_ScannerPaths.end()}; }

  TempRoot root;
  FakeLog log;
  // Declared after log, whose address it takes, and before scanners. Members are destroyed in
  // reverse order, so the log stays published for as long as the enumerator exists.
  PublishedLog published;
  CScannerEnum scanners;
};

TEST_F(FindScannersTest, NoScanner) {
  EXPECT_FALSE(scanners.FindScanners());
  EXPECT_TRUE(scanners.m_ScannerPaths.empty());
  // The whole log is compared, so a walk without devices must write its exit line and nothing
  // else.
  EXPECT_EQ(log.Texts(), std::vector<std::wstring>{L"FindScanners Exit [FALSE]"});
}

TEST_F(FindScannersTest, OneAndTwoScannersInEnumerationOrder) {
  auto first = Scanner(L"FIRST1");
  sim::SimInProcessPlug plugFirst(first);
  ASSERT_TRUE(scanners.FindScanners());
  EXPECT_EQ(Found(), std::vector<std::wstring>{PathOf(first)});
  auto second = Scanner(L"SECOND2");
  sim::SimInProcessPlug plugSecond(second);
  ASSERT_TRUE(scanners.FindScanners());
  // The same enumerator walks twice. Two entries instead of three show that each walk starts from
  // an empty list.
  EXPECT_EQ(Found(), (std::vector<std::wstring>{PathOf(first), PathOf(second)}));
  EXPECT_EQ(log.Texts().back(), L"FindScanners Exit [TRUE]");
}

TEST_F(FindScannersTest, OtherDevicesAreSkipped) {
  // Plugged before the scanner, so its message comes first in the log and the scanner's second.
  auto plugOther = platform::usb::PlugInProcessDevice(std::make_shared<OtherDevice>());
  auto scanner = Scanner(L"MINE");
  sim::SimInProcessPlug plug(scanner);
  ASSERT_TRUE(scanners.FindScanners());
  EXPECT_EQ(Found(), std::vector<std::wstring>{PathOf(scanner)});
  EXPECT_EQ(log.Texts().front(),
            L"Device \\\\?\\usb#vid_1234&pid_5678#other#{6bdd1fc6-810f-11d0-bec7-08002be2092f} not recognized, "
            L"skipping");
  EXPECT_EQ(log.Texts()[1], L"Device " + PathOf(scanner) + L" recognized, adding to list");
}

TEST_F(FindScannersTest, AScannerThatLeftIsNotFoundAgain) {
  auto staying = Scanner(L"STAYS");
  auto leaving = Scanner(L"LEAVES");
  sim::SimInProcessPlug plugStaying(staying);
  {
    // The inner scope ends this plug, which removes the device before the next walk.
    sim::SimInProcessPlug plugLeaving(leaving);
    ASSERT_TRUE(scanners.FindScanners());
    EXPECT_EQ(scanners.m_ScannerPaths.size(), 2u);
  }
  ASSERT_TRUE(scanners.FindScanners());
  EXPECT_EQ(Found(), std::vector<std::wstring>{PathOf(staying)});
  // Here the device itself is withdrawn while its plug object still exists; the walk must then
  // also drop the path found before.
  staying->Unplug();
  EXPECT_FALSE(scanners.FindScanners());
  EXPECT_TRUE(scanners.m_ScannerPaths.empty());
}

// A scanner of the model that is present for a number of looks and then gone.
class LeavingScanner : public platform::usb::IUsbDevice {
 public:
  LeavingScanner(const wchar_t* serial, int looks) : m_serial(serial), m_looks(looks) {}
  platform::usb::UsbDeviceIdentity Identity() const override {
    return {LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, m_serial};
  }
  // Each call uses up one look, which is why the counter is mutable: with 1 the first call answers
  // true and later ones false.
  bool IsPresent() const override { return m_looks-- > 0; }
  DWORD Open(std::unique_ptr<platform::usb::IUsbChannel>&) override { return ERROR_FILE_NOT_FOUND; }

 private:
  std::wstring m_serial;
  mutable int m_looks;
};

TEST_F(FindScannersTest, ADeviceThatLeavesDuringTheWalkShiftsTheIndices) {
  // The first scanner is seen by the set of index 0 only; at index 1 the second scanner has
  // moved to index 0 and the walk ends without it.
  auto leaving = std::make_shared<LeavingScanner>(L"LEAVING", 1);
  // 100 looks are more than this short walk uses up, so this scanner stays present throughout.
  auto staying = std::make_shared<LeavingScanner>(L"STAYING", 100);
  auto plugLeaving = platform::usb::PlugInProcessDevice(leaving);
  auto plugStaying = platform::usb::PlugInProcessDevice(staying);
  ASSERT_TRUE(scanners.FindScanners());
  // The result holds the scanner that has gone and lacks the one that stayed: index 0 found
  // LEAVING, and at index 1 the set had shrunk to one entry.
  EXPECT_EQ(Found(), std::vector<std::wstring>{platform::usb::DeviceInterfacePath(leaving->Identity())});
}

}  // namespace
}  // namespace lmn45::testing
