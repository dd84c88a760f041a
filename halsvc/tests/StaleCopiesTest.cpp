// The clean-up of stale service copies and TWAIN sources on a scanner's arrival, over a drive
// tree of the test's root: referenced copies stay, a copy with a referenced sibling loses its
// service and AppID key, a unique copy unregisters itself first, unreferenced TWAIN sources go
// with their ".dll" twins; paths compare without regard to case and expanded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/Registration.h"
#include "halsvc/StaleCopies.h"
#include "halsvc/testing/HalServiceTestSupport.h"
#include "platform/clock/Clock.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

// These three directories end in a backslash because the tests build paths by appending a bare
// file name.
constexpr wchar_t kCopies[] = L"C:\\Program Files\\Kestrelon\\LMN45\\";
constexpr wchar_t kTwain32[] = L"C:\\Windows\\twain_32\\LMN45\\";
constexpr wchar_t kTwain64[] = L"C:\\Windows\\twain_64\\LMN45\\";
constexpr wchar_t kStaleScannerName[] = L"\\\\?\\usb#vid_2f45&pid_0145#SER01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr wchar_t kInstanceProgram[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe";

// Maps a Windows path to where the file lies on the host, for the calls that bypass the platform
// layer (std::filesystem, ofstream, chmod). A failed mapping is recorded with EXPECT, since ASSERT
// cannot be used in a function that returns a value, so the caller goes on with whatever host then
// holds.
std::string Host(const std::wstring& windowsPath) {
  std::string host;
  EXPECT_EQ(platform::fs::WindowsToHostPath(windowsPath, host), static_cast<DWORD>(ERROR_SUCCESS));
  return host;
}

// Creates the parent directories first, because ofstream does not create them. An existing file is
// overwritten, and the execute permission is not set: a test that wants the file run has to add
// it.
void PlaceFile(const std::wstring& windowsPath, const std::string& content = "x") {
  std::string host = Host(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host) << content;
}

// Asks through the Windows-style call, so the path goes in unmapped. A directory of that name
// would count as existing too.
bool Exists(const std::wstring& windowsPath) { return GetFileAttributesW(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates the device's key if it is absent and otherwise opens it, so several calls with one
// number gather their values under one key. The type matters to the caller: a path with a
// %variable% is stored as REG_EXPAND_SZ. A failed ASSERT here leaves this helper, not the test
// that called it.
void SetDeviceValue(const std::wstring& number, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, DeviceKeyPath(number).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and counts the terminating null: "gone" is stored as 5 * sizeof(wchar_t)
  // bytes.
  RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The root is declared before the log client, so it is set up first and taken down last. Each test
// gets a fixture of its own, and with it a new root.
class StaleCopiesTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  CLogClient m_log{L"StaleCopiesTest"};
};

TEST_F(StaleCopiesTest, APathIsReferencedByADeviceKeyValueIgnoringCaseAndExpanded) {
  SetDeviceValue(L"0000", L"HAL_PATH", L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe");
  SetDeviceValue(L"0001", L"HAL_PATH", L"%ProgramFiles%\\Kestrelon\\LMN45\\lmn45halsvc_0001_1.exe", REG_EXPAND_SZ);
  SetDeviceValue(L"0001", L"TWAIN_DS_PATH", L"C:\\WINDOWS\\twain_32\\lmn45\\LMN45_0001.DS");
  // The directory is 26 characters long, so this path has 326, more than MAX_PATH (260). The last
  // case asks for exactly the same text and still expects no match.
  SetDeviceValue(L"0002", L"TWAIN_64_PATH", std::wstring(L"C:\\Windows\\twain_64\\LMN45\\") + std::wstring(300, L'a'));
  struct Case {
    const wchar_t* value;
    std::wstring path;
    bool referenced;
  };
  // The question names a value but no device number, so a match under any device's key counts: the
  // third path is found under 0001. The fourth is unreferenced although key 0002 exists, because
  // that key has no HAL_PATH.
  const Case cases[] = {
      {L"HAL_PATH", L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe", true},
      {L"HAL_PATH", L"c:\\program files\\kestrelon\\lmn45\\LMN45HALSVC_0000_0.EXE", true},
      {L"HAL_PATH", L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0001_1.exe", true},  // expanded
      {L"HAL_PATH", L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0002_0.exe", false},
      {L"TWAIN_DS_PATH", L"C:\\Windows\\twain_32\\LMN45\\LMN45_0001.ds", true},
      {L"TWAIN_64_PATH", L"C:\\Windows\\twain_32\\LMN45\\LMN45_0001.ds", false},  // another value
      {L"TWAIN_64_PATH", std::wstring(L"C:\\Windows\\twain_64\\LMN45\\") + std::wstring(300, L'a'), false},  // too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(IsPathReferenced(c.value, c.path), c.referenced);
  }
}

TEST_F(StaleCopiesTest, ArrivalsOfTheModelStartTheCleanUp) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Kestrelon\\LMN45", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The stored id separates its parts with backslashes, while the interface names below use '#',
  // so a match has to bridge the two forms.
  const std::wstring imaging = L"ROOT\\IMAGE\\0000";
  RegSetValueExW(key, L"ImagingDeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(imaging.c_str()),
                 static_cast<DWORD>((imaging.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  struct Case {
    const wchar_t* interfaceName;
    const wchar_t* symbolicName;
    bool starts;
  };
  // With USB names, both the vendor and the product id must agree with the instance's own name,
  // and case and serial number do not matter: OTHER starts the clean-up as SER01 does, while pid
  // 0146 or vid 04b8 does not. The fifth row changes the instance's side instead of the arrival's.
  const Case cases[] = {
      {kStaleScannerName, kStaleScannerName, true},
      {L"\\\\?\\USB#VID_2F45&PID_0145#OTHER#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", kStaleScannerName, true},
      {L"\\\\?\\usb#vid_2f45&pid_0146#SER02#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", kStaleScannerName, false},
      {L"\\\\?\\usb#vid_04b8&pid_0145#SER03#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", kStaleScannerName, false},
      {kStaleScannerName, L"\\\\?\\usb#vid_0000&pid_0145#SER01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", false},
      {kStaleScannerName, L"", false},
      // Names of root-enumerated devices: with the ImagingDeviceID, and without it, where the id
      // comparison finds no ids on either side.
      {L"\\\\?\\ROOT#IMAGE#0000#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", kStaleScannerName, true},
      {L"\\\\?\\root#image#0007#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", kStaleScannerName, true},
  };
  for (const Case& c : cases) {
    // A row is identified by the length of its interface name and its expected outcome, so rows
    // that agree in both give the same trace.
    SCOPED_TRACE(::testing::Message() << std::wstring(c.interfaceName).size() << " " << c.starts);
    EXPECT_EQ(ArrivalStartsCleanUp(c.interfaceName, c.symbolicName, kInstanceProgram), c.starts);
  }
}

TEST_F(StaleCopiesTest, TheCleanUpKeepsReferencedFilesAndRemovesTheOthersByKind) {
  lmn45::testing::ProgramProcess manager("platform/services/lmn45scm", {});
  // Waits until the service manager reports that it is up, since the service calls below need it
  // running.
  ASSERT_EQ(manager.ReadLine(), "ready");
  // Referenced: the running copy (in another case), a copy named through an expandable path.
  const std::wstring running = std::wstring(kCopies) + L"lmn45halsvc_0000_0.exe";
  const std::wstring expanded = std::wstring(kCopies) + L"lmn45halsvc_0001_1.exe";
  SetDeviceValue(L"0000", L"HAL_PATH", L"C:\\PROGRAM FILES\\Kestrelon\\LMN45\\LMN45HALSVC_0000_0.EXE");
  SetDeviceValue(L"0001", L"HAL_PATH", L"%ProgramFiles%\\Kestrelon\\LMN45\\lmn45halsvc_0001_1.exe", REG_EXPAND_SZ);
  ASSERT_TRUE(testing::PlaceInstance(running));
  ASSERT_TRUE(testing::PlaceInstance(expanded));
  // A sibling of the running copy (instance digit 0): its service is deleted, the shared class
  // registration stays.
  const std::wstring sibling = std::wstring(kCopies) + L"lmn45halsvc_0005_0.exe";
  ASSERT_TRUE(testing::PlaceInstance(sibling));
  // Registers the class under the running copy's identity. The sibling shares the digit 0 and so
  // this registration: if it were made to unregister itself like a unique copy, it would take away
  // what the running copy still needs.
  InstanceIdentity running0;
  ASSERT_EQ(ParseInstanceName(running, &running0), 0);
  ASSERT_EQ(RegisterServer(running0, false), S_OK);
  ASSERT_EQ(RegisterAppId(running0, false, false), S_OK);
  {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    // The quotes are needed because the path contains a space, in "Program Files".
    const std::wstring command = L"\"" + sibling + L"\"";
    SC_HANDLE service = CreateServiceW(scm, L"lmn45halsvc_0005_0", L"lmn45halsvc_0005_0", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    // Windows removes a deleted service once its last handle is closed, so a handle kept open here
    // could keep the service visible to the check at the end.
    CloseServiceHandle(service);
    CloseServiceHandle(scm);
    HKEY key = nullptr;
    // The extra "Sub" level is created together with its parent. RegDeleteKey refuses a key that
    // has subkeys, so the clean-up has to remove the whole tree for the parent to be gone
    // afterwards.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"AppID\\lmn45halsvc_0005_0.exe\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // A unique copy (instance digit 3, registered): it unregisters itself before it goes.
  const std::wstring unique = std::wstring(kCopies) + L"lmn45halsvc_0002_3.exe";
  ASSERT_TRUE(testing::PlaceInstance(unique));
  InstanceIdentity unique3;
  ASSERT_EQ(ParseInstanceName(unique, &unique3), 0);
  SetDeviceValue(L"0002", L"FriendlyName", L"gone");
  ASSERT_EQ(RegisterServer(unique3, false), S_OK);
  ASSERT_EQ(RegisterAppId(unique3, false, false), S_OK);
  // Proves that the class is registered beforehand; otherwise its absence after the clean-up would
  // show nothing.
  ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + unique3.clsidText));
  // The device key names a copy with digit 4, so the one with digit 3 is unreferenced although its
  // device number, 0002, still has a key.
  SetDeviceValue(L"0002", L"HAL_PATH", L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0002_4.exe");
  // TWAIN sources: one referenced in another case, one through an expandable path, one stale
  // with its twin, one 64-bit source referenced only as a 32-bit one.
  SetDeviceValue(L"0000", L"TWAIN_DS_PATH", L"C:\\Windows\\TWAIN_32\\LMN45\\lmn45_0000.DS");
  SetDeviceValue(L"0001", L"TWAIN_DS_PATH", L"%SystemRoot%\\twain_32\\LMN45\\LMN45_0001.ds", REG_EXPAND_SZ);
  SetDeviceValue(L"0001", L"TWAIN_64_PATH", L"C:\\Windows\\twain_64\\LMN45\\LMN45_0001.ds");
  for (const wchar_t* file : {L"LMN45_0000.ds", L"LMN45_0000.dll", L"LMN45_0001.ds", L"LMN45_0002.ds",
                              L"LMN45_0002.dll", L"other.ds"})
    PlaceFile(std::wstring(kTwain32) + file);
  // LMN45_0000.ds is referenced through TWAIN_DS_PATH in the 32-bit directory, which does not
  // protect the file of the same name here. LMN45_0001.ds has a TWAIN_64_PATH of its own and
  // stays.
  for (const wchar_t* file : {L"LMN45_0000.ds", L"LMN45_0000.dll", L"LMN45_0001.ds"})
    PlaceFile(std::wstring(kTwain64) + file);

  CleanUpStaleCopies(m_log, L"LMN45");

  struct Expect {
    std::wstring path;
    bool stays;
  };
  // A ".dll" shares the fate of its ".ds": LMN45_0000.dll stays in the 32-bit directory, where its
  // source is referenced, and goes from the 64-bit one, where it is not.
  const Expect files[] = {
      {running, true},
      {expanded, true},
      {sibling, false},
      {unique, false},
      {std::wstring(kCopies) + L"lmn45halsvc.exe", true},     // not a copy's name
      {std::wstring(kCopies) + L"lmn45halinproc.dll", true},  // not a copy's name
      {std::wstring(kTwain32) + L"LMN45_0000.ds", true},
      {std::wstring(kTwain32) + L"LMN45_0000.dll", true},
      {std::wstring(kTwain32) + L"LMN45_0001.ds", true},
      {std::wstring(kTwain32) + L"LMN45_0002.ds", false},
      {std::wstring(kTwain32) + L"LMN45_0002.dll", false},
      {std::wstring(kTwain32) + L"other.ds", true},  // not the pattern
      {std::wstring(kTwain64) + L"LMN45_0000.ds", false},
      {std::wstring(kTwain64) + L"LMN45_0000.dll", false},
      {std::wstring(kTwain64) + L"LMN45_0001.ds", true},
  };
  for (const Expect& e : files) EXPECT_EQ(Exists(e.path), e.stays) << std::string(e.path.begin(), e.path.end());

  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(scm, nullptr);
  EXPECT_EQ(OpenServiceW(scm, L"lmn45halsvc_0005_0", SERVICE_QUERY_STATUS), nullptr);
  // The error code tells a deleted service from an open that failed for another reason. It is read
  // before any other service call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(scm);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\lmn45halsvc_0005_0.exe"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + running0.clsidText));  // the sibling's, kept
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\" + running0.appId));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + unique3.clsidText));  // unregistered by the copy
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\" + unique3.appId));
  EXPECT_EQ(manager.Stop(SIGTERM), 0);
}

TEST_F(StaleCopiesTest, AnUnregistrationThatHangsIsEndedAfterItsBound) {
  // A copy whose "-UnregServer" never ends.
  const std::wstring hanging = std::wstring(kCopies) + L"lmn45halsvc_0004_4.exe";
  // With exec, the sleep replaces the shell in the same process, so ending the process that was
  // started also ends the sleep and leaves no child behind.
  PlaceFile(hanging, "#!/bin/sh\nexec sleep 600\n");
  // PlaceFile leaves the script without execute permission, and a program that could not start
  // would not hang.
  ASSERT_EQ(chmod(Host(hanging).c_str(), 0755), 0);
  // The clean-up is not handed this clock, yet the wait is measured on it, so it has to exist
  // before the call.
  lmn45::platform::clock::ManualClock clock;
  const ULONGLONG start = clock.Now();
  CleanUpStaleCopies(m_log, L"LMN45");
  // A lower bound: the wait was used up in full, so the copy really ran and hung instead of
  // failing at once.
  EXPECT_GE(clock.Now() - start, static_cast<ULONGLONG>(kUnregServerWaitMs));
  // The file goes even though its unregistration never finished.
  EXPECT_FALSE(Exists(hanging));
}

}  // namespace
}  // namespace lmn45::halsvc
