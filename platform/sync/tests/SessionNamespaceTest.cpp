// A user's session namespace is that user's alone: root's own is made 0700 and root's, one that
// another user made first is refused, so is an object file of another user in it; a server
// opens a client's session object in the client's namespace, and nobody else's there. And the
// first object of a root that does not exist yet is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/NamedObject.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::HandleGuard;
using lmn45::testing::kNobody;

// Runs the step as nobody in a child; whether it answered true.
template <typename Step>
bool AsNobody(Step step) {
  pid_t child = lmn45::testing::ForkChild(SIGKILL, kNobody);
  if (child == 0) _exit(step() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SessionNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
    ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_kernel));
  }

  lmn45::testing::TempRoot m_root;
  const std::string m_kernel = m_root.Path() + "/kernel";
  const std::string m_rootSession = m_kernel + "/Session-0";
  SECURITY_ATTRIBUTES m_shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
};

TEST_F(SessionNamespaces, OwnNamespaceIsItsUsersAlone) {
  HandleGuard event(CreateEventW(&m_shared, TRUE, FALSE, L"Local\\Own"));
  ASSERT_NE(event.get(), nullptr) << GetLastError();
  struct stat made {};
  ASSERT_EQ(lstat(m_rootSession.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  // A namespace of root's that others may write (as one made before) is closed to them.
  ASSERT_EQ(chmod(m_rootSession.c_str(), 01777), 0);
  HandleGuard second(CreateEventW(&m_shared, TRUE, FALSE, L"Local\\Second"));
  ASSERT_NE(second.get(), nullptr) << GetLastError();
  ASSERT_EQ(lstat(m_rootSession.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
}

TEST_F(SessionNamespaces, WhatAnotherUserPlantsIsRefused) {
  struct Case {
    const char* what;
    bool (*plant)(const std::string& session);
  };
  const Case cases[] = {
      {"a namespace of nobody's under root's name",
       [](const std::string& session) { return lmn45::testing::MakeFolderOfNobody(session); }},
      {"an object file of nobody's in root's namespace",
       [](const std::string& session) {
         if (mkdir(session.c_str(), 0700) != 0 || chmod(session.c_str(), 01777) != 0) return false;
         const std::string file = session + "/Planted";
         return AsNobody([&] { return creat(file.c_str(), 0666) >= 0 && chmod(file.c_str(), 0666) == 0; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("rm -rf '" + m_rootSession + "'").c_str()), 0);
    ASSERT_TRUE(c.plant(m_rootSession));
    SetLastError(0);
    HANDLE planted = CreateEventW(&m_shared, TRUE, FALSE, L"Local\\Planted");
    EXPECT_EQ(planted, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (planted) CloseHandle(planted);
  }
}

TEST_F(SessionNamespaces, AServerOpensAClientsObjectInTheClientsNamespace) {
  // Nobody's client holds a session object and says when it has made it.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t client = lmn45::testing::ForkChild(SIGKILL, kNobody);
  if (client == 0) {
    HANDLE object = CreateEventW(nullptr, TRUE, FALSE, L"Meta_1_1");
    char answer = object ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    if (read(done[0], &answer, 1) < 0) _exit(1);
    _exit(0);
  }
  ASSERT_GT(client, 0);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  {
    HandleGuard own(OpenEventW(SYNCHRONIZE, FALSE, L"Meta_1_1"));
    EXPECT_EQ(own.get(), nullptr) << "not in root's own namespace";
  }
  {
    lmn45::platform::SessionOfUser session(kNobody);
    HandleGuard clients(OpenEventW(SYNCHRONIZE, FALSE, L"Meta_1_1"));
    EXPECT_NE(clients.get(), nullptr) << GetLastError();
    HandleGuard missing(OpenEventW(SYNCHRONIZE, FALSE, L"Meta_1_2"));
    EXPECT_EQ(missing.get(), nullptr);
  }
  {
    lmn45::platform::SessionOfUser session(4321);  // a user without a namespace: none is made
    HandleGuard none(OpenEventW(SYNCHRONIZE, FALSE, L"Meta_1_1"));
    EXPECT_EQ(none.get(), nullptr);
    struct stat status {};
    EXPECT_NE(lstat((m_kernel + "/Session-4321").c_str(), &status), 0);
  }
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(NamedObjectFreshRoot, TheFirstObjectOfARootNotYetMadeIsMade) {
  lmn45::testing::TempRoot root;
  const std::string fresh = root.Path() + "/not/yet";
  const char* previous = getenv("LMN45_ROOT");
  const std::string before = previous ? previous : "";
  ASSERT_EQ(setenv("LMN45_ROOT", fresh.c_str(), 1), 0);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\First");
  DWORD error = GetLastError();
  EXPECT_NE(event, nullptr) << error;
  if (event) CloseHandle(event);
  setenv("LMN45_ROOT", before.c_str(), 1);
}

}  // namespace
