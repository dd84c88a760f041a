/*
 * Builds in the registry what the updater and the fake HAL work from, runs the updater as a child
 * process and reads back what it left behind. Test and updater are separate processes, so scripted
 * answers go out and recorded calls come back through the registry under kFakeHalKey.
 * FwTest::SetUp starts COM, then registers the class and a device key. A test scripts its answers
 * next, calls RunUpdater, which returns after the child has ended, and only then looks at Calls,
 * CountCalls or StoredNotAsking.
 */
#include "fwupdate/tests/FwTestSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/com/Com.h"
#include "platform/process/Process.h"
#include "platform/com/RegistryText.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Sync.h"

namespace lmn45::fwupdate::testing {

namespace {

// Ends in a backslash because AddDeviceKey appends the device number directly, as in ...}\0000.
constexpr wchar_t kClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";

// Opens the key if it exists, keeping its values, and creates it otherwise. The 64-bit view is
// forced, so a 32-bit registration has to spell out Wow6432Node in its path. The caller closes the
// handle.
HKEY CreateKey(const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS)
      << "creating " << std::string(path.begin(), path.end());
  return key;
}

// REG_SZ data includes its terminator, hence size() + 1: "Both" is stored as 5 characters. A null
// name sets the key's default value.
void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

}  // namespace

void RegisterFakeHal(bool view32, bool view64) {
  for (bool wow : {true, false}) {
    // The wow pass writes below Wow6432Node, the other one directly below CLSID. With the default
    // arguments only the first pass gets past this line.
    if ((wow && !view32) || (!wow && !view64)) continue;
    std::wstring path = std::wstring(L"SOFTWARE\\Classes\\") + (wow ? L"Wow6432Node\\" : L"") + L"CLSID\\" +
                        kFakeHalClassText + L"\\InprocServer32";
    HKEY key = CreateKey(path);
    // COM takes the path of an in-process server from the default value of InprocServer32.
    SetString(key, nullptr, kFakeHalModule);
    SetString(key, L"ThreadingModel", L"Both");
    RegCloseKey(key);
  }
}

void AddDeviceKey(const DeviceKey& device) {
  HKEY key = CreateKey(kClassKey + device.number);
  SetString(key, L"SymbolicName", device.symbolicName);
  SetString(key, L"HAL_CLSID", kHalClsid);
  SetString(key, L"INPROC_CLSID", device.inprocClsid);
  SetString(key, L"HAL_MODEL", L"LMN45");
  SetString(key, L"FriendlyName", device.friendlyName);
  // The value is left out instead of being stored empty. Since the key is not cleared first, a
  // CONFIG_UI from an earlier call with the same number stays.
  if (!device.configUi.empty()) SetString(key, L"CONFIG_UI", device.configUi);
  RegCloseKey(key);
}

// Stores the answers as one string joined by newlines, so an answer must not contain a newline
// itself. A second call for the same name replaces the whole list.
void Script(const std::wstring& name, const std::vector<std::wstring>& answers) {
  std::wstring text;
  for (const std::wstring& answer : answers) text += (text.empty() ? L"" : L"\n") + answer;
  HKEY key = CreateKey(kFakeHalKey);
  SetString(key, name.c_str(), text);
  RegCloseKey(key);
}

std::vector<std::wstring> Calls() {
  std::wstring text;
  lmn45::com::reg::ReadString(HKEY_LOCAL_MACHINE, kFakeHalKey, L"Calls", &text, RRF_SUBKEY_WOW6464KEY);
  std::vector<std::wstring> lines;
  std::wstringstream stream(text);
  for (std::wstring line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

int CountCalls(const std::wstring& prefix) {
  int count = 0;
  // rfind from position 0 matches only at the start of the line. The prefix "Control 2" would also
  // count a "Control 22" line.
  for (const std::wstring& line : Calls()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// The arguments go into the markup unescaped, so they must not contain characters such as < or &.
// An updateTime of 0 omits its element, as null does for a version.
std::wstring SupportedDocument(const wchar_t* scannerVersion, const wchar_t* driverVersion, const wchar_t* name,
                               int updateTime) {
  std::wstring doc = std::wstring(L"<Scanner Name=\"") + name + L"\"><HardwareSettings>";
  if (scannerVersion) doc += std::wstring(L"<FirmwareVersion>") + scannerVersion + L"</FirmwareVersion>";
  if (driverVersion) doc += std::wstring(L"<DefaultFirmwareVersion>") + driverVersion + L"</DefaultFirmwareVersion>";
  if (updateTime) doc += L"<FirmwareUpdateTime>" + std::to_wstring(updateTime) + L"</FirmwareUpdateTime>";
  return doc + L"</HardwareSettings></Scanner>";
}

std::wstring SupportedAnswer(const wchar_t* scannerVersion, const wchar_t* driverVersion, const wchar_t* name,
                             int updateTime) {
  return L"0 " + SupportedDocument(scannerVersion, driverVersion, name, updateTime);
}

int StoredNotAsking() {
  HKEY key = nullptr;
  std::wstring path = std::wstring(L"Software\\Kestrelon\\FWUpdater\\") + kFriendlyShort;
  // A missing key and a missing value both give -1, which keeps them apart from a stored 0.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  DWORD type = 0, value = 0, size = sizeof(value);
  LONG rc = RegQueryValueExW(key, L"NotAsking", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return -1;
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  return static_cast<int>(value);
}

void StoreNotAsking(DWORD value, const std::wstring& friendlyNameWithoutSuffix) {
  HKEY key = nullptr;
  std::wstring path = L"Software\\Kestrelon\\FWUpdater\\" + friendlyNameWithoutSuffix;
  // ASSERT_EQ returns from this function only; the calling test records the failure and goes on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"NotAsking", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

DWORD RunUpdater(const std::wstring& arguments, std::string* errors) {
  std::wstring commandLine = std::wstring(L"\"") + kUpdater + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::fflush(stderr);
  // LMN45_ROOT must be set, so a staged root has to be alive here: building a std::string from a
  // null pointer is undefined.
  const std::string errorFile = std::string(std::getenv("LMN45_ROOT")) + "/updater.err";
  const int savedStderr = errors ? ::dup(2) : -1;
  if (errors) {
    // O_TRUNC drops the text of an earlier run. The copy that dup2 puts on descriptor 2 does not
    // carry O_CLOEXEC, so the child inherits it.
    const int file = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  // CreateProcessW may write to the command line, so it gets the string's own buffer rather than
  // c_str().
  BOOL started = CreateProcessW(kUpdater, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &process);
  DWORD code = 0xDEAD;
  if (started) {
    // There is no time limit: an updater that opens a window nobody answers blocks the test here.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // The real stderr comes back before anything is read or reported, so later output of the test
  // does not end up in the file.
  if (errors) {
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    std::ifstream in(errorFile);
    errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!started) ADD_FAILURE() << "the updater did not start: " << GetLastError();
  return code;
}

// m_root is a member and therefore exists before this runs. In the same way it outlives TearDown,
// so COM is shut down while the root is still there.
void FwTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  RegisterFakeHal();
  AddDeviceKey();
}

void FwTest::TearDown() { CoUninitialize(); }

}  // namespace lmn45::fwupdate::testing
