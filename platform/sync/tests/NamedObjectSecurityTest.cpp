// Which users open a named object: the descriptor it was created with decides.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/OtherUser.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::Child;
using lmn45::testing::HandleGuard;
using lmn45::testing::Wide;

// As nobody: opens the object of the kind with full access and uses it (sets the event,
// takes the semaphore or the mutex), then tries to create it. Prints what each answered.
LMN45_CHILD_VERB(named_object_as_nobody) {
  if (!lmn45::testing::BecomeNobody()) return 90;
  const std::string& kind = args.at(0);
  std::wstring name = Wide(args.at(1));
  HANDLE object = kind == "event"       ? OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str())
                  : kind == "semaphore" ? OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str())
                                        : OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  std::string answer;
  if (object == nullptr) {
    answer = "open denied " + std::to_string(GetLastError());
  } else {
    bool used = kind == "event" ? SetEvent(object) != FALSE : WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
    answer = used ? "used" : "not used";
    if (kind == "mutex" && used) ReleaseMutex(object);
    CloseHandle(object);
  }
  HANDLE created = kind == "event"       ? CreateEventW(nullptr, TRUE, FALSE, name.c_str())
                   : kind == "semaphore" ? CreateSemaphoreW(nullptr, 1, 1, name.c_str())
                                         : CreateMutexW(nullptr, FALSE, name.c_str());
  answer += lmn45::testing::CreateAnswer(created);
  fputs(answer.c_str(), stdout);
  return 0;
}

TEST(NamedObjectSecurity, TheDescriptorDecidesWhichUsersOpenAnObject) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  lmn45::testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), TRUE};
  SECURITY_ATTRIBUTES noDescriptor{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  struct Case {
    const char* kind;
    SECURITY_ATTRIBUTES* attributes;
    const char* answer;
  };
  const Case cases[] = {
      {"event", &shared, "used, joined"},
      {"semaphore", &shared, "used, joined"},
      {"mutex", &shared, "used, joined"},
      {"event", &noDescriptor, "open denied 5, create denied 5"},
      {"semaphore", nullptr, "open denied 5, create denied 5"},
      {"mutex", nullptr, "open denied 5, create denied 5"},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string name = std::string("Global\\") + c.kind + std::to_string(index++);
    std::wstring wide = Wide(name);
    // One unit of two free: no lock, so the child's take stays taken after it has ended.
    HandleGuard object(std::string(c.kind) == "event"       ? CreateEventW(c.attributes, TRUE, FALSE, wide.c_str())
                       : std::string(c.kind) == "semaphore" ? CreateSemaphoreW(c.attributes, 1, 2, wide.c_str())
                                                            : CreateMutexW(c.attributes, FALSE, wide.c_str()));
    ASSERT_NE(object.get(), nullptr);
    Child child({"named_object_as_nobody", c.kind, name});
    EXPECT_EQ(child.Wait(), 0) << name;
    EXPECT_EQ(child.Output(), c.answer) << name;
    // What the other user did to a shared object is seen here.
    bool opened = c.attributes == &shared;
    if (std::string(c.kind) != "mutex") {
      // The other user set the event or took the semaphore's one unit.
      DWORD seen = std::string(c.kind) == "event" ? (opened ? WAIT_OBJECT_0 : WAIT_TIMEOUT) : (opened ? WAIT_TIMEOUT : WAIT_OBJECT_0);
      EXPECT_EQ(WaitForSingleObject(object, 0), seen) << name;
    }
  }
}

}  // namespace
