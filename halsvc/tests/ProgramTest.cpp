// lmn45halsvc run as a process under the instance names the device installation gives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halsvc/testing/HalServiceTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace {

// The key that the "0003" in the instance names below stands for.
constexpr wchar_t kDeviceKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003";

int RunAs(const std::wstring& name, const std::vector<std::string>& arguments) {
  return lmn45::halsvc::testing::RunInstance(L"C:\\Program Files\\Kestrelon\\LMN45\\" + name, arguments);
}

// Looks for the LocalServer32 subkey, so a bare class key would not count as registered.
bool ClassRegistered(const wchar_t* clsid) {
  HKEY key = nullptr;
  std::wstring path = std::wstring(L"Software\\Classes\\CLSID\\") + clsid + L"\\LocalServer32";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// 255 is -1 in the eight bits of an exit code.
TEST(HalServiceProgramTest, NamesWithoutAnInstanceDigitEndAtOnce) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  const wchar_t* names[] = {L"lmn45halsvc.exe", L"lmn45halsvc_0003_x.exe"};
  // The two names differ at index 12, so a failure prints 101 ('e') for the first and 48 ('0') for
  // the second.
  for (const wchar_t* name : names) EXPECT_EQ(RunAs(name, {"-RegServer"}), 255) << static_cast<int>(name[12]);
}

// The expected 0x05 is the low byte of E_FAIL, 0x80004005, since an exit code keeps eight bits.
TEST(HalServiceProgramTest, RegistrationSwitchesRegisterAndUnregisterTheInstanceClass) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  const wchar_t* clsid = L"{1531C574-857D-4A71-B2F9-773D2A8FFA9D}";
  // without its device key the registration fails in SetCLSID (E_FAIL)
  EXPECT_EQ(RunAs(L"lmn45halsvc_0003_7.exe", {"/regserver"}), 0x05);
  // The empty key is the one thing changed between the failing run and the same command
  // succeeding.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RunAs(L"lmn45halsvc_0003_7.exe", {"/regserver"}), 0);
  EXPECT_TRUE(ClassRegistered(clsid));
  EXPECT_EQ(RunAs(L"lmn45halsvc_0003_7.exe", {"-UNREGSERVER"}), 0);
  EXPECT_FALSE(ClassRegistered(clsid));
}

}  // namespace
