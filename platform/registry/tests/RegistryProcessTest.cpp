// Several processes on one store at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::registry::test {
namespace {

constexpr int kProcesses = 4;
constexpr int kValuesEach = 100;

// Child body: writes its values into the shared key and into a key of its own; exit code 0 when
// every call succeeded.
int WriteFromChild(int index) {
  HKEY shared = nullptr, own = nullptr;
  std::wstring ownPath = L"SOFTWARE\\Shared\\Child" + std::to_wstring(index);
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared,
                      nullptr) != ERROR_SUCCESS ||
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, ownPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &own, nullptr) !=
          ERROR_SUCCESS)
    return 1;
  for (int i = 0; i < kValuesEach; ++i) {
    std::wstring name = L"p" + std::to_wstring(index) + L"_" + std::to_wstring(i);
    DWORD value = static_cast<DWORD>(index * 1000 + i);
    if (SetDword(shared, name.c_str(), value) != ERROR_SUCCESS) return 2;
    if (SetDword(own, name.c_str(), value) != ERROR_SUCCESS) return 3;
  }
  RegCloseKey(shared);
  RegCloseKey(own);
  return 0;
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  testing::TempRoot root;
  // The parent uses the store first, so the children inherit an open connection they must not use.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared"));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(WriteFromChild(p));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  HKEY shared = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(shared).size(), static_cast<size_t>(kProcesses * kValuesEach));
  EXPECT_EQ(SubkeyNames(shared).size(), static_cast<size_t>(kProcesses));
  DWORD value = 0, size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(shared, L"p3_99", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 3099u);
  RegCloseKey(shared);
}

TEST(RegistryProcesses, AnotherProcessSeesAChangeAtItsNextCall) {
  testing::TempRoot root;
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL");
  ASSERT_EQ(SetDword(key, L"NoButtonPoll", 1), ERROR_SUCCESS);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(SetDword(key, L"NoButtonPoll", 17527) == ERROR_SUCCESS ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  DWORD value = 0, size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(key, L"NoButtonPoll", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 17527u);
  RegCloseKey(key);
}

}  // namespace
}  // namespace lmn45::registry::test
