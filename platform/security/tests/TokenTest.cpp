/*
 * Checks the access-token calls against the Unix identity of the process: user and group SIDs,
 * handle rights, the thread token, privilege lookup and privilege adjustment. The helpers query a
 * token in two steps and decode a SID or a privilege from the bytes, and the tests compare the
 * results with SIDs built from geteuid and getegid. The process token is shared state, since a
 * privilege switched through one handle shows through another, so the order of steps inside a test
 * matters. Two tests need root and skip themselves without it; one of them starts a child that
 * changes its user, which leaves the test process its own identity.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/LocalMemory.h"
#include "platform/security/Token.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/OtherUser.h"

namespace {

// The first call passes no buffer and must fail while storing the size in needed; the second fills
// a vector of exactly that size. The caller casts the bytes to the structure that belongs to the
// kind it asked for, and the token must have been opened with TOKEN_QUERY.
std::vector<BYTE> Information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, kind, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetTokenInformation(token, kind, buffer.data(), needed, &needed));
  return buffer;
}

std::wstring UserOf(HANDLE token) {
  // The SID is reached through a pointer inside the returned structure, so the buffer has to stay
  // alive until SidText has produced its text.
  std::vector<BYTE> buffer = Information(token, TokenUser);
  return lmn45::security::SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::wstring PrimaryGroupOf(HANDLE token) {
  std::vector<BYTE> buffer = Information(token, TokenPrimaryGroup);
  return lmn45::security::SidText(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(buffer.data())->PrimaryGroup);
}

// The attributes of one privilege in the token, or -1 when it does not hold it.
long long PrivilegeAttributes(HANDLE token, const wchar_t* name) {
  LUID luid{};
  // -2 means the name itself is unknown, which keeps it apart from -1 (not held) and 0 (held but
  // disabled). The return type is wider than a DWORD, so no attribute value can look like one of
  // the negative answers.
  if (!LookupPrivilegeValueW(nullptr, name, &luid)) return -2;
  std::vector<BYTE> buffer = Information(token, TokenPrivileges);
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
    if (privileges->Privileges[i].Luid.LowPart == luid.LowPart) return privileges->Privileges[i].Attributes;
  return -1;
}

// Enables or disables one privilege as the service's SetThePrivilege does; the last error
// tells whether it was assigned.
BOOL SetPrivilege(HANDLE token, const wchar_t* name, bool enable) {
  // The structure has room for one entry, which is why its plain sizeof is enough as the buffer
  // length below.
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return FALSE;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  // The call returns TRUE even if the token does not hold the privilege; the last error is then
  // ERROR_NOT_ALL_ASSIGNED. Callers must read it before making another call that could overwrite
  // it.
  return AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
}

// The temporary SID lives until the end of the full expression, long enough for SidText to read it
// through data().
std::wstring ExpectedUser() { return lmn45::security::SidText(lmn45::security::UserSid(geteuid()).data()); }

TEST(TokenTest, ProcessTokenNamesTheUserAndGroup) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(UserOf(token), ExpectedUser());
  EXPECT_EQ(PrimaryGroupOf(token), lmn45::security::SidText(lmn45::security::GroupSid(geteuid(), getegid()).data()));
  // Root appears as the local system account, whose well-known SID is S-1-5-18.
  if (geteuid() == 0) {
    EXPECT_EQ(UserOf(token), L"S-1-5-18");
  }
  EXPECT_EQ(lmn45::security::SidText(lmn45::security::TokenUserSid().data()), ExpectedUser());
  CloseHandle(token);
}

TEST(TokenTest, TokenCallsCheckHandlesAndRights) {
  HANDLE token = nullptr;
  HANDLE otherProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x1234));
  EXPECT_FALSE(OpenProcessToken(otherProcess, TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // This handle may adjust but not query, so reading the user must be denied; the handle opened
  // after it has the opposite right, and adjusting through it must be denied.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  DWORD needed = 0;
  BYTE buffer[256];
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(token);
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_FALSE(SetPrivilege(token, SE_CHANGE_NOTIFY_NAME, true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The handle does hold TOKEN_QUERY here, so the refusal comes from the information class and not
  // from missing rights.
  EXPECT_FALSE(GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(9), buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(token);
  // The closed handle's old value must be refused as invalid, not answered from the token it used
  // to name.
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(TokenTest, ThreadTokenExistsOnlyWhileImpersonating) {
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
  ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, TRUE, &token));
  EXPECT_EQ(UserOf(token), ExpectedUser());
  // Another thread does not see this thread's impersonation.
  DWORD otherError = 0;
  // The last error belongs to a thread, so the new thread reads its own and passes it out through
  // otherError. The immediate join makes the read after it well ordered.
  std::thread([&] {
    HANDLE other = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &other)) otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NO_TOKEN));
  // Privileges changed in the impersonation token leave the process token alone.
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  // Taken before the change, so the comparison below holds whatever state the process token
  // started in.
  long long before = PrivilegeAttributes(process, SE_CHANGE_NOTIFY_NAME);
  EXPECT_TRUE(SetPrivilege(token, SE_CHANGE_NOTIFY_NAME, false));
  // Disabling clears SE_PRIVILEGE_ENABLED (2) but keeps SE_PRIVILEGE_ENABLED_BY_DEFAULT (1), so
  // the expected value is 1 and not 0.
  EXPECT_EQ(PrivilegeAttributes(token, SE_CHANGE_NOTIFY_NAME), SE_PRIVILEGE_ENABLED_BY_DEFAULT);
  EXPECT_EQ(PrivilegeAttributes(process, SE_CHANGE_NOTIFY_NAME), before);
  CloseHandle(process);
  CloseHandle(token);
  ASSERT_TRUE(RevertToSelf());
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  // The impersonation levels run from 0 to 3, so 4 is the first value out of range.
  EXPECT_FALSE(ImpersonateSelf(static_cast<SECURITY_IMPERSONATION_LEVEL>(4)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_IMPERSONATION_LEVEL));
}

TEST(TokenTest, PrivilegeNames) {
  struct Case {
    const wchar_t* name;
    DWORD luid;
    DWORD error;
  };
  // Names match without regard to case but must be complete: the prefix "SeDebug" and the empty
  // name are both unknown.
  const Case cases[] = {
      {L"SeDebugPrivilege", 20, ERROR_SUCCESS},       {L"sedebugprivilege", 20, ERROR_SUCCESS},
      {L"SeShutdownPrivilege", 19, ERROR_SUCCESS},    {L"SeChangeNotifyPrivilege", 23, ERROR_SUCCESS},
      {L"SeBackupPrivilege", 17, ERROR_SUCCESS},      {L"SeDebug", 0, ERROR_NO_SUCH_PRIVILEGE},
      {L"", 0, ERROR_NO_SUCH_PRIVILEGE},
  };
  for (const Case& c : cases) {
    // The 99s make a lookup that succeeds without writing both halves of the LUID fail the checks
    // below.
    LUID luid{99, 99};
    SetLastError(ERROR_SUCCESS);
    BOOL found = LookupPrivilegeValueW(nullptr, c.name, &luid);
    EXPECT_EQ(found != FALSE, c.error == ERROR_SUCCESS) << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(GetLastError(), c.error);
    if (found) {
      EXPECT_EQ(luid.LowPart, c.luid);
      EXPECT_EQ(luid.HighPart, 0);
    }
  }
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueW(L"otherhost", SE_DEBUG_NAME, &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TokenTest, AdjustingReportsWhatChanged) {
  if (geteuid() != 0) GTEST_SKIP() << "the debug privilege is held by root only";
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token));
  ASSERT_TRUE(SetPrivilege(token, SE_DEBUG_NAME, true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Exactly SE_PRIVILEGE_ENABLED: unlike change-notify, the debug privilege does not carry the
  // enabled-by-default bit.
  EXPECT_EQ(PrivilegeAttributes(token, SE_DEBUG_NAME), SE_PRIVILEGE_ENABLED);

  // The former state of the privileges changed; a buffer too small changes nothing.
  TOKEN_PRIVILEGES disable{};
  disable.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &disable.Privileges[0].Luid));
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  // Two bytes cannot hold the former state, so the call must fail before it disables anything and
  // report the length for one entry.
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &disable, 2, &previous, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(length, sizeof(TOKEN_PRIVILEGES));
  EXPECT_EQ(PrivilegeAttributes(token, SE_DEBUG_NAME), SE_PRIVILEGE_ENABLED);
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &disable, sizeof previous, &previous, &length));
  EXPECT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Attributes, SE_PRIVILEGE_ENABLED);
  EXPECT_EQ(PrivilegeAttributes(token, SE_DEBUG_NAME), 0);
  // A handle of its own sees the same process token.
  HANDLE second = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &second));
  ASSERT_TRUE(SetPrivilege(second, SE_DEBUG_NAME, true));
  EXPECT_EQ(PrivilegeAttributes(token, SE_DEBUG_NAME), SE_PRIVILEGE_ENABLED);
  // With TRUE for disabling everything, the new-state argument is ignored and may be null.
  ASSERT_TRUE(AdjustTokenPrivileges(second, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(PrivilegeAttributes(token, SE_DEBUG_NAME), 0);
  EXPECT_EQ(PrivilegeAttributes(token, SE_CHANGE_NOTIFY_NAME), SE_PRIVILEGE_ENABLED_BY_DEFAULT);
  // The process token outlives this test, so change-notify, switched off by the disable-all call,
  // is enabled again for whatever runs later in this process.
  ASSERT_TRUE(SetPrivilege(second, SE_CHANGE_NOTIFY_NAME, true));
  CloseHandle(second);
  CloseHandle(token);
}

// In a child that has become nobody: its token and what enabling the debug privilege answers.
LMN45_CHILD_VERB(as_nobody_debug) {
  // The codes 90 to 92 tell which setup step failed; the parent expects 0 before it looks at the
  // output.
  if (!lmn45::testing::BecomeNobody()) return 90;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES, &token)) return 91;
  BYTE buffer[128];
  DWORD needed = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed)) return 92;
  std::wstring user = lmn45::security::SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  BOOL adjusted = SetPrivilege(token, SE_DEBUG_NAME, true);
  // Saved at once, because the next SetPrivilege call replaces the last error.
  DWORD error = GetLastError();
  BOOL shutdown = SetPrivilege(token, SE_SHUTDOWN_NAME, true);
  DWORD shutdownError = GetLastError();
  printf("%ls %d %u %d %u", user.c_str(), adjusted, error, shutdown, shutdownError);
  return 0;
}

TEST(TokenTest, AUserCannotBeAssignedTheDebugPrivilege) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  lmn45::testing::Child child({"as_nobody_debug"});
  ASSERT_EQ(child.Wait(), 0);
  // The SID ends in 65534, the usual id of nobody. The debug request returns TRUE (1) with 1300,
  // ERROR_NOT_ALL_ASSIGNED, while the shutdown request returns TRUE with 0, so an ordinary user
  // does hold that privilege.
  EXPECT_EQ(child.Output(), "S-1-5-21-0-0-0-65534 1 1300 1 0");
}

}  // namespace
