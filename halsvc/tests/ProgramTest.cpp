// lmn45halsvc run as a process under the instance names the device installation gives it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

extern char** environ;

namespace {

constexpr wchar_t kDeviceKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003";
constexpr wchar_t kStaged[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc.exe";

// Places the staged program under name (a link in the same folder) and runs it with the
// arguments; its exit code as the process reports it (8 bits).
int RunAs(const std::wstring& name, const std::vector<std::string>& arguments) {
  std::string staged, placed;
  if (lmn45::platform::fs::WindowsToHostPath(kStaged, staged) != ERROR_SUCCESS) return -1000;
  std::wstring windowsPath = std::wstring(L"C:\\Program Files\\Kestrelon\\LMN45\\") + name;
  if (lmn45::platform::fs::WindowsToHostPath(windowsPath, placed) != ERROR_SUCCESS) return -1000;
  std::filesystem::path target = std::filesystem::read_symlink(staged);
  std::error_code error;
  std::filesystem::remove(placed, error);
  std::filesystem::create_symlink(target, placed);
  std::vector<char*> argv{placed.data()};
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, placed.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1000;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

bool ClassRegistered(const wchar_t* clsid) {
  HKEY key = nullptr;
  std::wstring path = std::wstring(L"Software\\Classes\\CLSID\\") + clsid + L"\\LocalServer32";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(HalServiceProgramTest, NamesWithoutAnInstanceDigitEndAtOnce) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  const wchar_t* names[] = {L"lmn45halsvc.exe", L"lmn45halsvc_0003_x.exe"};
  for (const wchar_t* name : names) EXPECT_EQ(RunAs(name, {"-RegServer"}), 255) << static_cast<int>(name[12]);
}

TEST(HalServiceProgramTest, RegistrationSwitchesRegisterAndUnregisterTheInstanceClass) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  const wchar_t* clsid = L"{1531C574-857D-4A71-B2F9-773D2A8FFA9D}";
  // without its device key the registration fails in SetCLSID (E_FAIL)
  EXPECT_EQ(RunAs(L"lmn45halsvc_0003_7.exe", {"/regserver"}), 0x05);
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
