// The device search and the friendly-name list over scanners plugged into this process: the
// device list, the device keys with their retries (on the manual clock), the profile copies.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "cw4hal/LMN45_Scanner.h"
#include "cw4hal/tests/StandInSource.h"
#include "platform/clock/Clock.h"
#include "platform/devices/SetupApi.h"
#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"

namespace {

// The setup class of imaging devices; the trailing backslash lets a device's four-digit key number
// be appended.
constexpr wchar_t kClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
constexpr wchar_t kProfiles[] = L"C:\\Program Files (x86)\\Kestrelon\\Clickwell 4.0\\Profiles\\";

std::string Host(const std::wstring& windowsPath) {
  std::string host;
  lmn45::platform::fs::WindowsToHostPath(windowsPath, host);
  return host;
}

// Takes a device list once, so that every present device has its key.
void MakeKeys() {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  SetupDiDestroyDeviceInfoList(set);
}

// Opens the device's key and never creates it, so the key must already be there, from MakeKeys or
// an earlier search. A failed ASSERT_EQ ends this helper alone; the calling test goes on.
void SetKeyValue(const wchar_t* number, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  std::wstring path = std::wstring(kClassKey) + number;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetKeyString(const wchar_t* number, const wchar_t* name, const std::wstring& value) {
  SetKeyValue(number, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void DeleteKeyValue(const wchar_t* number, const wchar_t* name) {
  std::wstring path = std::wstring(kClassKey) + number;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
  RegCloseKey(key);
}

class DeviceSearchTest : public ::testing::Test {
 protected:
  ~DeviceSearchTest() override { scanner->Release(); }
  LONG Installed(HRESULT expected = S_OK) {
    // Starts at -1, so a call that leaves its result unwritten does not pass for 0 devices.
    LONG found = -1;
    EXPECT_EQ(scanner->raw_IsInstalled(&found), expected);
    return found;
  }
  // Status and return code are dropped: the tests judge a command by what it leaves behind, such
  // as info.Value or the friendly name.
  void Command(_CWSCANCOMMAND cmd, LONG value = 0) {
    info.Value = value;
    _CWSTATUS status;
    scanner->raw_ScanCommand(cmd, &info, &status);
  }
  std::wstring Friendly() {
    BSTR name = nullptr;
    scanner->raw_get_FriendlyName(&name);
    // A null name reads as (null), which keeps it apart from an empty one. The caller owns the
    // BSTR, and SysFreeString takes null.
    std::wstring text = name ? name : L"(null)";
    SysFreeString(name);
    return text;
  }
  cw4test::StandInSource source;  // also the staged root
  // The retries of the device-key reads wait on this clock (the template's keys lack the two
  // class values of the binding read, which the HAL service's registration adds).
  lmn45::platform::clock::ManualClock clock;
  CLMN45_Scanner* scanner = new CLMN45_Scanner;
  _CWSCANINFO info = CLMN45_Scanner::DefaultRecord();
};

TEST_F(DeviceSearchTest, NoDeviceOfTheModel) {
  EXPECT_EQ(Installed(), 0);
  Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);
  EXPECT_EQ(Friendly(), L"(null)");
  // With no name to compare, a search that meets a device fails; with no device it does not.
  EXPECT_EQ(Installed(), 0);
}

TEST_F(DeviceSearchTest, OneStartedDeviceAndItsSource) {
  auto plug = cw4test::PlugScanner(L"ONE");
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Installed(), 1);
  EXPECT_EQ(GetTickCount64() - start, 2500u);  // the binding read: six reads, five waits
  MakeKeys();
  // With both class values in the key the binding read succeeds at once, and the second search
  // does not wait at all.
  SetKeyString(L"0000", L"INPROC_CLSID", L"{00000000-0000-0000-0000-000000000001}");
  SetKeyString(L"0000", L"HAL_CLSID", L"{00000000-0000-0000-0000-000000000002}");
  start = GetTickCount64();
  EXPECT_EQ(Installed(), 1);
  EXPECT_EQ(GetTickCount64() - start, 0u);
  EXPECT_EQ(scanner->SourcePath(), L"C:\\Windows\\twain_32\\LMN45\\LMN45_0000.ds");
  EXPECT_EQ(scanner->DeviceKeyPath(), std::wstring(kClassKey) + L"0000");
  Command(CWSCAN_GET_SCANNER_TYPE);
  EXPECT_EQ(info.Value, 1);
}

TEST_F(DeviceSearchTest, AnInstalledDeviceThatIsNotStarted) {
  {
    // The device is unplugged when plug leaves this block, but its key stays behind. The search
    // wants a started device and finds none, while the list takes the name from the key.
    auto plug = cw4test::PlugScanner(L"ONE");
    MakeKeys();
  }
  EXPECT_EQ(Installed(), 0);
  EXPECT_EQ(scanner->SourcePath(), L"");
  Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);
  EXPECT_EQ(Friendly(), L"Kestrelon Lumerin N45");
}

TEST_F(DeviceSearchTest, TwoDevicesNamedAndChosenByNumber) {
  auto one = cw4test::PlugScanner(L"ONE");
  auto two = cw4test::PlugScanner(L"TWO");
  Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);
  EXPECT_EQ(Friendly(), L"Kestrelon Lumerin N45:Kestrelon Lumerin N45 #2");
  // The joined list matches no device key.
  EXPECT_EQ(Installed(), 0);
  // Friendly numbers count from 1 and keys from 0000, so number 2 is the device of key 0001. After
  // this choice the search finds a device again. Number 0, further down, leads to the first
  // device.
  Command(CWSCAN_SET_FRIENDLY_NUMBER, 2);
  EXPECT_EQ(scanner->SourcePath(), L"C:\\Windows\\twain_32\\LMN45\\LMN45_0001.ds");
  EXPECT_EQ(Installed(), 1);
  EXPECT_EQ(scanner->DeviceKeyPath(), std::wstring(kClassKey) + L"0001");
  Command(CWSCAN_SET_FRIENDLY_NUMBER, 0);
  EXPECT_EQ(scanner->SourcePath(), L"C:\\Windows\\twain_32\\LMN45\\LMN45_0000.ds");
}

TEST_F(DeviceSearchTest, KeysWithoutANameAreReadAgain500msApart) {
  auto plug = cw4test::PlugScanner(L"ONE");
  MakeKeys();
  DeleteKeyValue(L"0000", L"FriendlyName");
  // The key is still there, but without its name it is read again after a wait. The list makes one
  // read more than the search: 6 * 500 = 3000 ms against 5 * 500 = 2500.
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Installed(), 0);  // six reads, five waits; the empty name matches nothing
  EXPECT_EQ(GetTickCount64() - start, 2500u);
  start = GetTickCount64();
  Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);  // seven reads, six waits
  EXPECT_EQ(GetTickCount64() - start, 3000u);
  EXPECT_EQ(Friendly(), L"(null)");
  // After an empty list the search has no name to compare with.
  EXPECT_EQ(Installed(E_FAIL), 0);
}

TEST_F(DeviceSearchTest, ProfilesOfNumberedNames) {
  auto one = cw4test::PlugScanner(L"ONE");
  auto two = cw4test::PlugScanner(L"TWO");
  auto three = cw4test::PlugScanner(L"THREE");
  MakeKeys();
  std::filesystem::create_directories(Host(kProfiles));
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the command runs.
  std::ofstream(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45.cw")) << "base";
  std::ofstream(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45 #3.cw")) << "own";
  Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);
  std::ifstream copied(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45 #2.cw"));
  std::string text;
  copied >> text;
  EXPECT_EQ(text, "base");
  std::ifstream own(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45 #3.cw"));
  own >> text;
  EXPECT_EQ(text, "own");  // an existing profile is left alone

  // A device marked uninstalled gets no copy.
  std::filesystem::remove(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45 #2.cw"));
  // Profile #2 belongs to key 0001. Its copy was deleted first, so a file found after the command
  // could only be a new one.
  DWORD uninstalled = 1;
  SetKeyValue(L"0001", L"Uninstalled", REG_DWORD, &uninstalled, sizeof(uninstalled));
  Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);
  EXPECT_FALSE(std::filesystem::exists(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45 #2.cw")));
}

TEST_F(DeviceSearchTest, NamesThatLeaveTheProfilesFolderCopyNothing) {
  auto one = cw4test::PlugScanner(L"ONE");
  auto two = cw4test::PlugScanner(L"TWO");
  MakeKeys();
  std::filesystem::create_directories(Host(kProfiles));
  std::ofstream(Host(std::wstring(kProfiles) + L"Kestrelon Lumerin N45.cw")) << "base";
  // The first name climbs three folders from Profiles and would land in Program Files (x86); the
  // next two name a subfolder with either slash; the last has two dots and no separator. The names
  // still show up in the list, and just the copy is left out.
  const wchar_t* names[] = {L"..\\..\\..\\Escaped #2", L"Sub\\Folder #2", L"Sub/Folder #2", L"Dots.. #2"};
  for (const wchar_t* name : names) {
    SetKeyString(L"0001", L"FriendlyName", name);
    Command(CWSCAN_PUT_LIST_IN_FRIENDLY_NAME);
    EXPECT_EQ(Friendly(), std::wstring(L"Kestrelon Lumerin N45:") + name);
  }
  // The walk starts above Profiles, so a copy in one of its subfolders would be counted too. The
  // climbing name would end outside this tree and is looked up on its own.
  size_t files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(Host(L"C:\\Program Files (x86)\\Kestrelon\\Clickwell 4.0"))) {
    if (entry.is_regular_file()) ++files;
  }
  EXPECT_EQ(files, 1u);  // the base profile only
  EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Program Files (x86)\\Escaped #2.cw")));
}

TEST_F(DeviceSearchTest, NetworkNameFitsTheApplicationsBuffer) {
  auto plug = cw4test::PlugScanner(L"ONE");
  ASSERT_EQ(Installed(), 1);
  SetKeyString(L"0000", L"Net_Name", L"Scanner-\u00e9tage-long-name");
  char buffer[20];
  std::memset(buffer, 'x', sizeof(buffer));
  // The command takes the buffer's address in the 32-bit Value, so this works where pointers have
  // 32 bits.
  Command(CWSCAN_GET_NETWORKNAME, static_cast<LONG>(reinterpret_cast<ULONG_PTR>(buffer)));
  // The long name is cut after 13 characters, the accented one being the single byte E9, and a
  // terminator follows. Byte 14 keeps its filler, although the buffer has 20 bytes.
  EXPECT_EQ(std::string(buffer, 14), std::string("Scanner-\xE9tage", 13) + '\0');
  EXPECT_EQ(buffer[14], 'x');
  SetKeyString(L"0000", L"Net_Name", L"LMN45");
  Command(CWSCAN_GET_NETWORKNAME, static_cast<LONG>(reinterpret_cast<ULONG_PTR>(buffer)));
  EXPECT_STREQ(buffer, "LMN45");
}

}  // namespace
