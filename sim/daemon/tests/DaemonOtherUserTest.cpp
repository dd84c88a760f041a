// Root's simulator among other users of the machine: a lock of root's that another user holds
// (the device installation's, or the device's own) holds up no plug-in; a simulator of another
// user whose endpoint stands where root's scanners are is no scanner to root.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lld/transport/usb/Device.h"
#include "lld/transport/usb/ScannerEnum.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/SimSocketDevice.h"
#include "platform/usb/SimSocketWire.h"
#include "platform/usb/UsbDevice.h"
#include "sim/daemon/testing/DaemonProcess.h"

namespace {

using Daemon = lmn45::testing::DaemonProcess;
using lmn45::testing::kNobody;

bool ModelScannersFound() {
  CScannerEnum scanners;
  scanners.m_dwVID = LMN45_USB_VENDOR_ID;
  scanners.m_dwPID = LMN45_USB_PRODUCT_ID;
  return scanners.FindScanners();
}

std::wstring DevicePath(const std::string& lowerSerial) {
  return L"\\\\?\\usb#vid_2f45&pid_0145#" + std::wstring(lowerSerial.begin(), lowerSerial.end()) +
         L"#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
}

// Whether the device of the path opens (and closes it again).
bool Opens(const std::wstring& path) {
  HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  CloseHandle(device);
  return true;
}

// Waits (bounded) until a shared lock is on the file or the holder ended: true while it holds.
bool HolderHolds(pid_t holder, const std::string& path) {
  for (int look = 0; look < 2500; ++look) {
    int status = 0;
    if (::waitpid(holder, &status, WNOHANG) == holder) return false;
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool held = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (probe >= 0) ::close(probe);
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Another user (nobody) holds a shared lock for 45 s, or tries to, on a lock file of root's
// simulator: the device installation's lock, as root made it for its last plug-in or as an older
// root left it readable by every user, or the device's own lock, which every user may read, left
// by the simulator's last run. Root's next simulator still plugs in within the guard of its first
// line, gets its device key and opens.
TEST(DaemonOtherUserTest, AnotherUsersHoldOnARootLockHoldsUpNoPlugIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const auto lastRun = [](const std::string&) {
    Daemon last("HELD0001");
    ASSERT_EQ(last.FirstLine(), "ready HELD0001");
    ASSERT_EQ(last.Stop(SIGTERM), 0);
  };
  const struct {
    const char* name;
    const char* file;
    std::function<void(const std::string& lock)> make;
  } cases[] = {
      {"the install lock, root's own from its last plug-in", "pnp.lock", lastRun},
      {"the install lock, left readable by every user", "pnp.lock",
       [](const std::string& lock) {
         const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::fchmod(fd, 0644), 0);
         ::close(fd);
       }},
      {"the device's lock, from the last run", "usb/HELD0001.lock", lastRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
    const std::string lock = root.Path() + "/" + c.file;
    c.make(lock);
    // What flock says when it cannot open the file is not the test's.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t holder = lmn45::testing::StartChild({.path = "/usr/bin/flock",
                                                     .args = {"--no-fork", "-s", lock, "sleep", "45"},
                                                     .err = quiet,
                                                     .deathSignal = SIGKILL,
                                                     .asUser = kNobody});
    ::close(quiet);
    ASSERT_GT(holder, 0);
    const bool held = HolderHolds(holder, lock);
    Daemon daemon("HELD0001");
    EXPECT_EQ(daemon.FirstLine(), "ready HELD0001") << (held ? "held by nobody" : "nobody could not hold it");
    EXPECT_EQ(lmn45::platform::pnp::FindDeviceKey({LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, L"HELD0001"}).size(), 4u);
    EXPECT_TRUE(Opens(DevicePath("held0001")));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(daemon.Stop(SIGTERM), 0);
  }
}

// Where root's scanners are (usb) and the simulators' folder were left to another user (nobody,
// 01777, as a loose umask once made them), nobody's simulator serves a scanner there. Root
// finds no scanner and opens none; nor when the endpoint's files carry root's name (as a swap
// after root looked at them would give): the daemon at the other end is not root's.
TEST(DaemonOtherUserTest, AnotherUsersEndpointWhereRootsScannersAreIsNoScanner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Driver);
  ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(root.Path() + "/usb"));
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(root.Path() + "/sim"));
  Daemon forged("FORGED01", {}, kNobody);
  ASSERT_EQ(forged.FirstLine(), "ready FORGED01") << forged.Err();
  const std::wstring path = DevicePath("forged01");
  EXPECT_FALSE(ModelScannersFound());
  EXPECT_TRUE(lmn45::platform::usb::LiveSimEndpoints().empty());
  EXPECT_FALSE(Opens(path));

  ASSERT_EQ(::lchown(lmn45::platform::usb::SimSocketPath(L"FORGED01").c_str(), 0, 0), 0);
  ASSERT_EQ(::lchown(lmn45::platform::usb::SimLockPath(L"FORGED01").c_str(), 0, 0), 0);
  EXPECT_FALSE(Opens(path));
  std::unique_ptr<lmn45::platform::usb::IUsbChannel> channel;
  EXPECT_NE(lmn45::platform::usb::MakeSimSocketDevice(L"FORGED01")->Open(channel), 0u);
  EXPECT_EQ(channel, nullptr);
  EXPECT_EQ(forged.Stop(SIGTERM), 0);
}

}  // namespace
