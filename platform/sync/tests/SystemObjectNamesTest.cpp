// Another user makes the system's fixed Global names first and holds them (a semaphore without
// a free unit, events never set): a root process uses none of them, an open finds nothing and
// a create makes its own object. A Global object of a user's own program under another name is
// joined as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/Squatter.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::HandleGuard;

constexpr DWORD kBound = 10000;  // ms: generous, for a loaded machine

LMN45_CHILD_VERB(squat) { return lmn45::testing::SquatAsNobody(args); }

TEST(SystemObjectNames, NamesAnotherUserMadeFirstAreNotUsedByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
  lmn45::testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  HandleGuard ready(CreateEventW(&shared, TRUE, FALSE, L"Global\\SquatReady"));
  ASSERT_NE(ready.get(), nullptr);
  struct Case {
    const char* kind;
    const char* name;
    bool openFirst;  // root opens it before it creates it
  };
  const Case fixed[] = {
      {"semaphore", "Global\\LMN45LLD_squat01", true},
      {"semaphore", "Global\\LMN45LLD_squat02", false},
      {"event", "Global\\LMN45LLD_WakeupTransactionSQUAT01", false},
      {"event", "Global\\ZEL_VID_2F45_PID_0145#SQUAT01_ON", true},
      {"event", "Global\\usbvid2f45pid0145squat01_ButtonThreadEvent", false},
      {"semaphore", "Global\\FW_UPDATER_SEMAPHORE_squat01", false},
      {"event", "Global\\FW_UPDATER_EVENT_squat01", true},
  };
  std::vector<std::string> verb{"squat", "Global\\SquatReady", "event:Global\\lmn45scan-squat"};
  for (const Case& c : fixed) verb.push_back(std::string(c.kind) + ":" + c.name);
  lmn45::testing::Child squatter(verb);
  ASSERT_EQ(WaitForSingleObject(ready, kBound), WAIT_OBJECT_0) << "the squatter ended with " << squatter.Wait();

  for (const Case& c : fixed) {
    SCOPED_TRACE(c.name);
    const std::wstring name = lmn45::platform::FromUtf8(c.name);
    const bool semaphore = std::string(c.kind) == "semaphore";
    if (c.openFirst) {
      SetLastError(ERROR_SUCCESS);
      HANDLE opened = semaphore ? OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str())
                                : OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
      EXPECT_EQ(opened, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
      if (opened) CloseHandle(opened);
    }
    HandleGuard own(semaphore ? CreateSemaphoreW(&shared, 1, 1, name.c_str())
                              : CreateEventW(&shared, FALSE, TRUE, name.c_str()));
    ASSERT_NE(own.get(), nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "root's own, made afresh";
    EXPECT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0) << "its unit or its signal is free";
  }
  // A user's own object under a name of its own is joined.
  HandleGuard users(CreateEventW(&shared, TRUE, TRUE, L"Global\\lmn45scan-squat"));
  ASSERT_NE(users.get(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(users, 0), WAIT_TIMEOUT) << "the user's event, not set";
  squatter.Kill();
}

}  // namespace
