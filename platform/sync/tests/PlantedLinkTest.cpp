// What another user plants in the root's named-object folders, which every local user may write:
// links under an object's name, the lock file's or a namespace's, a second name of a root-only
// file, a file of their own. Root's creates never change anything through them and are not kept
// from their names by them: an object root makes lives in a file of its own, in root's folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::HandleGuard;
using lmn45::testing::RootOnly;

class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
    // As on a shared machine: another user came first and made the folders.
    ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_kernel));
    ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(m_kernel + "/Global"));
  }

  lmn45::testing::TempRoot m_root;
  const std::string m_kernel = m_root.Path() + "/kernel";
  SECURITY_ATTRIBUTES m_shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
};

HANDLE Create(const std::string& kind, const std::wstring& name, SECURITY_ATTRIBUTES* attributes) {
  if (kind == "event") return CreateEventW(attributes, TRUE, FALSE, name.c_str());
  if (kind == "semaphore") return CreateSemaphoreW(attributes, 1, 1, name.c_str());
  return CreateMutexW(attributes, FALSE, name.c_str());
}

TEST_F(PlantedLinks, CreatesChangeNothingThroughALink) {
  RootOnly file(m_root.Path() + "/secret", RootOnly::File);
  RootOnly folder(m_root.Path() + "/private", RootOnly::Folder);
  struct Case {
    const char* what;
    const char* kind;
    std::function<bool(const std::string& name)> plant;  // plants for the object of that name
    const RootOnly& target;
  };
  const std::string global = m_kernel + "/Global/";
  const Case cases[] = {
      {"a link under the event's name", "event",
       [&](const std::string& name) { return lmn45::testing::PlantLinkAsNobody(global + name, file.Path()); }, file},
      {"a link under the semaphore's name", "semaphore",
       [&](const std::string& name) { return lmn45::testing::PlantLinkAsNobody(global + name, file.Path()); }, file},
      {"a link under the mutex's name", "mutex",
       [&](const std::string& name) { return lmn45::testing::PlantLinkAsNobody(global + name, file.Path()); }, file},
      // A second name is what any user may give a root file where fs.protected_hardlinks is 0.
      {"a second name of a root-only file", "event",
       [&](const std::string& name) { return link(file.Path().c_str(), (global + name).c_str()) == 0; }, file},
      {"a link under the namespace lock's name", "event",
       [&](const std::string&) { return lmn45::testing::PlantLinkAsNobody(m_kernel + "/.lock", file.Path()); }, file},
      {"a link in place of a namespace", "event",
       [&](const std::string&) {
         return rmdir((m_kernel + "/Global").c_str()) == 0 &&
                lmn45::testing::PlantLinkAsNobody(m_kernel + "/Global", folder.Path());
       },
       folder},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string name = "Planted" + std::to_string(index++);
    ASSERT_TRUE(c.plant(name)) << c.what;
    {
      HandleGuard object(Create(c.kind, lmn45::testing::Wide("Global\\" + name), &m_shared));
      EXPECT_NE(object.get(), nullptr) << c.what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << c.what << ": made afresh";
      struct stat made {};
      EXPECT_EQ(lstat(m_root.GlobalObjects().append("/" + name).c_str(), &made), 0) << c.what;
      EXPECT_TRUE(S_ISREG(made.st_mode) && made.st_uid == 0) << c.what;
    }
    EXPECT_EQ(file.Changes(), "") << c.what;
    EXPECT_EQ(folder.Changes(), "") << c.what;
    // What was planted goes before the next case.
    unlink((global + name).c_str());
    unlink((m_kernel + "/.lock").c_str());
  }
}

// A file that another user left under a name, nobody holding it, is no object: root's object of
// that name is made afresh in a file of root's own, with the access root gives it.
TEST_F(PlantedLinks, AnObjectLivesInAFileOfItsMaker) {
  const std::string path = m_kernel + "/Global/Left";
  pid_t child = lmn45::testing::ForkChild(SIGKILL, lmn45::testing::kNobody);
  if (child == 0) _exit(creat(path.c_str(), 0666) >= 0 && chmod(path.c_str(), 0666) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Left"));
  ASSERT_NE(event.get(), nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  struct stat made {};
  ASSERT_EQ(lstat((m_root.GlobalObjects() + "/Left").c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 0u) << "root's object in a file of nobody's";
  EXPECT_EQ(made.st_mode & 07777, 0600u) << "open to its maker alone";
}

}  // namespace
