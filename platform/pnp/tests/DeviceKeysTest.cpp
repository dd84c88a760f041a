/*
 * Checks how scanners get their device keys: the values filled in from the template, the
 * numbering, the refusals, and several processes installing at once. Each test makes its TempRoot
 * before it touches the registry, because expected numbers such as 0000 hold only where the class
 * has no keys yet. Keys are made through EnsureDeviceKey and read back through Value or
 * InstalledDevices, so the stored registry values are tested along with the returned numbers.
 */
#include "platform/pnp/DeviceKeys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/ModelUsbIds.h"

namespace lmn45::platform::pnp {
namespace {

usb::UsbDeviceIdentity Scanner(const wchar_t* serial) {
  return usb::UsbDeviceIdentity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, serial};
}

std::wstring Value(const std::wstring& number, const wchar_t* name) {
  std::wstring path = std::wstring(kImageClassKeyPath) + L"\\" + number;
  wchar_t buffer[512] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    // A marker rather than an empty text, so a value that is absent cannot pass for one that is
    // empty.
    return L"<missing>";
  }
  return buffer;
}

TEST(DeviceKeysTest, ANewScannerGetsItsKeyFromTheTemplate) {
  testing::TempRoot root;
  // The mixed-case serial shows both foldings: AB12 in the instance id, ab12 in the symbolic name.
  std::wstring number = EnsureDeviceKey(Scanner(L"Ab12"));
  ASSERT_EQ(number, L"0000");
  struct Expected {
    const wchar_t* name;
    std::wstring value;
  };
  // The file names carry the key number; HAL_PATH also ends in the instance digit, here 0.
  const Expected values[] = {
      {L"FriendlyName", L"Kestrelon Lumerin N45"},
      {L"SymbolicName", L"\\\\?\\usb#vid_2f45&pid_0145#ab12#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
      {L"DeviceInstanceID", L"USB\\VID_2F45&PID_0145\\AB12"},
      {L"HAL_MODEL", L"LMN45"},
      {L"HAL_PATH", L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe"},
      {L"TWAIN_DS_PATH", L"C:\\Windows\\twain_32\\LMN45\\LMN45_0000.ds"},
      {L"TWAIN_64_PATH", L"C:\\Windows\\twain_64\\LMN45\\LMN45_0000.ds"},
  };
  for (const Expected& e : values) EXPECT_EQ(Value(number, e.name), e.value) << e.name;
  // The table above holds the path as a literal; this also ties the stored text to the function
  // that builds it.
  EXPECT_EQ(Value(number, L"SymbolicName"), usb::DeviceInterfacePath(Scanner(L"Ab12")));
}

// The staged drive tree has the folders that a new device key's files go into, without them.
TEST(DeviceKeysTest, TheFoldersOfTheKeysFilesAreStaged) {
  testing::TempRoot root(testing::TempRoot::Staged);
  std::wstring number = EnsureDeviceKey(Scanner(L"STAGED1"));
  ASSERT_FALSE(number.empty());
  for (const wchar_t* name : {L"HAL_PATH", L"TWAIN_DS_PATH", L"TWAIN_64_PATH"}) {
    std::wstring file = Value(number, name);
    std::string host;
    // The conversion answers 0 on success; without a host path the checks below would mean
    // nothing.
    ASSERT_EQ(fs::WindowsToHostPath(file, host), 0u) << name;
    const std::filesystem::path path(host);
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path())) << name << ": " << host;
    // Only the folder may be there: making a key writes registry values, not the files they name.
    EXPECT_FALSE(std::filesystem::exists(path)) << name << ": " << host;
  }
}

TEST(DeviceKeysTest, EachScannerHasOneKeyAndLaterOnesAreNumbered) {
  testing::TempRoot root;
  ASSERT_EQ(EnsureDeviceKey(Scanner(L"FIRST")), L"0000");
  ASSERT_EQ(EnsureDeviceKey(Scanner(L"SECOND")), L"0001");
  // Finds the key 0000 again instead of making a third one, which the count of 2 below confirms.
  EXPECT_EQ(EnsureDeviceKey(Scanner(L"first")), L"0000");  // the same device, serial in another case
  EXPECT_EQ(FindDeviceKey(Scanner(L"SECOND")), L"0001");
  EXPECT_EQ(FindDeviceKey(Scanner(L"THIRD")), L"");
  EXPECT_EQ(Value(L"0001", L"FriendlyName"), L"Kestrelon Lumerin N45 #2");
  // Number and ordinal are separate replacements: 0001 is the key, the final 1 the ordinal of the
  // second scanner.
  EXPECT_EQ(Value(L"0001", L"HAL_PATH"), L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0001_1.exe");
  std::vector<InstalledDevice> installed = InstalledDevices();
  ASSERT_EQ(installed.size(), 2u);
  EXPECT_EQ(installed[1].number, L"0001");
  EXPECT_EQ(installed[1].identity.vendorId, LMN45_USB_VENDOR_ID);
}

TEST(DeviceKeysTest, NumbersFollowEveryKeyOfTheClass) {
  testing::TempRoot root;
  HKEY key = nullptr;
  // This key has no DeviceInstanceID, so InstalledDevices passes over it, but its number still
  // counts: the next is 0005, not 0000.
  std::wstring other = std::wstring(kImageClassKeyPath) + L"\\0004";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, other.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(EnsureDeviceKey(Scanner(L"S1")), L"0005");
}

TEST(DeviceKeysTest, NoKeyForOtherDevicesOrBadSerials) {
  testing::TempRoot root;
  // The product matches and the vendor does not; both have to.
  EXPECT_EQ(EnsureDeviceKey(usb::UsbDeviceIdentity{0x1234, LMN45_USB_PRODUCT_ID, L"S1"}), L"");
  // The quote makes the serial invalid, so it is refused before any key is written.
  EXPECT_EQ(EnsureDeviceKey(Scanner(L"bad\"serial")), L"");
  EXPECT_TRUE(InstalledDevices().empty());
}

// Processes that install new scanners at once take turns under the installation's lock (a
// file of the root's user alone): each scanner gets one key, each key its own number.
TEST(DeviceKeysTest, InstallationsOfSeveralProcessesAtOnceGiveOneKeyEach) {
  testing::TempRoot root;
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = lmn45::testing::ForkChild(SIGKILL);
    if (child == 0) {
      // All children compete for this one device, while the serial below belongs to one child
      // alone; this tests both the shared key and the distinct numbers.
      const std::wstring shared = EnsureDeviceKey(Scanner(L"SHARED"));
      const std::wstring own = EnsureDeviceKey(Scanner((L"OWN" + std::to_wstring(i)).c_str()));
      // _exit skips destructors and exit handlers, so the child does not tear down the root that
      // the parent still uses.
      _exit(shared.empty() || own.empty() ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  // All children must have ended before the keys are counted.
  for (pid_t child : children) {
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<InstalledDevice> installed = InstalledDevices();
  // Six own scanners and the shared one make 7; a second key for SHARED would raise the count, and
  // a number given twice would lower it.
  EXPECT_EQ(installed.size(), size_t{kProcesses + 1});
  struct stat lock {};
  ASSERT_EQ(stat((root.Path() + "/pnp.lock").c_str(), &lock), 0);
  // The whole mode is compared, so the lock must be a regular file as well as open to its owner
  // alone.
  EXPECT_EQ(lock.st_mode, S_IFREG | 0600u);
}

}  // namespace
}  // namespace lmn45::platform::pnp
