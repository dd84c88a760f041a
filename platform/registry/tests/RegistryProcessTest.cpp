// Several processes on one store at once, and what a process of another user than the store's
// may read and change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/ChildProgram.h"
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
    pid_t pid = testing::ForkChild(SIGKILL);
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
  pid_t pid = testing::ForkChild(SIGKILL);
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

// Runs body in a child of the given user (0: this process's); its answer, or -1 when the child
// did not end normally.
int InChild(uid_t user, const std::function<int()>& body) {
  pid_t pid = testing::ForkChild(SIGKILL, user);
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr uid_t kNobody = 65534;

// A store that root made under a strict umask, and that no process holds open any more: the
// machine's keys (and so the classes) are readable by another user, another user's own key is
// not, and nothing is changed.
TEST(RegistryUsers, AnotherUserReadsTheMachineKeysButNeitherOthersKeysNorChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
  ASSERT_EQ(InChild(0, [] {
              umask(077);
              HKEY machine = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL");
              HKEY own = Create(HKEY_CURRENT_USER, L"Software\\Kestrelon");
              HKEY clsid = Create(HKEY_CLASSES_ROOT, L"CLSID\\{00000000-0000-0000-0000-00000000AB01}");
              return SetString(machine, L"Name", L"machine") | SetString(own, L"Name", L"root's") |
                     SetString(clsid, nullptr, L"the class");
            }),
            0);
  struct stat info{};
  ASSERT_EQ(stat((root.Path() + "/registry.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  const int answer = InChild(kNobody, [] {
    HKEY key = nullptr;
    int failures = 0;
    auto expect = [&](bool held, int bit) {
      if (!held) failures |= 1 << bit;
    };
    expect(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL", L"Name") == L"machine", 0);
    expect(ReadString(HKEY_CLASSES_ROOT, L"CLSID\\{00000000-0000-0000-0000-00000000AB01}", nullptr) == L"the class",
           1);
    expect(ReadString(HKEY_USERS, L"S-1-5-18\\Software\\Kestrelon", L"Name") == L"<error 5>", 2);
    expect(RegOpenKeyExW(HKEY_USERS, L"S-1-5-18", 0, KEY_READ, &key) == ERROR_ACCESS_DENIED, 3);
    expect(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL", 0, KEY_ALL_ACCESS, &key) ==
               ERROR_ACCESS_DENIED,
           4);
    // A key opened for reading (also with the maximum allowed) reads and refuses changes.
    expect(RegOpenKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL", &key) == ERROR_SUCCESS, 5);
    expect(SetString(key, L"Name", L"changed") == ERROR_ACCESS_DENIED, 6);
    expect(RegDeleteValueW(key, L"Name") == ERROR_ACCESS_DENIED, 7);
    RegCloseKey(key);
    expect(SetString(HKEY_LOCAL_MACHINE, L"Direct", L"x") == ERROR_ACCESS_DENIED, 8);
    expect(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
               ERROR_ACCESS_DENIED,
           9);
    expect(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon", 0, nullptr, 0, KEY_READ, nullptr, &key,
                           nullptr) == ERROR_SUCCESS,
           10);
    RegCloseKey(key);
    expect(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr) == ERROR_ACCESS_DENIED,
           11);
    expect(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL") == ERROR_ACCESS_DENIED, 12);
    expect(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon") == ERROR_ACCESS_DENIED, 13);
    return failures;
  });
  EXPECT_EQ(answer, 0) << "failed checks (bits): " << answer;
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL", L"Name"), L"machine");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Kestrelon", L"Name"), L"root's");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New"));
  // The store's own user still changes everything.
  EXPECT_EQ(InChild(0, [] { return SetString(HKEY_LOCAL_MACHINE, L"Direct", L"x") == ERROR_SUCCESS ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace lmn45::registry::test
