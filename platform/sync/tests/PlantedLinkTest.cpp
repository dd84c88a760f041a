// What another user plants in the root's named-object folders, which every local user may write:
// links under an object's name, the lock file's or a namespace's, a second name of a root-only
// file, a file of their own. Root's creates never change anything through them and are not kept
// from their names by them: an object root makes lives in a file of its own, in root's folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/process/Emulator.h"
#include "platform/process/ProcFolder.h"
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

// A file that another user made under a name root joins, with a whole header and nothing after
// it or far more than any object's block, held as the holders of an object hold it: root's
// create answers, and its process lives.
TEST_F(PlantedLinks, AHeldFileWithNoBlockKillsNoCreate) {
  struct Case {
    const char* kind;
    uint32_t type;  // as the header names it
    off_t size;
  };
  const Case cases[] = {{"event", 1, 64}, {"semaphore", 2, 64}, {"mutex", 3, 64},
                        {"event", 1, off_t{1} << 40}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " of " + std::to_string(c.size) + " bytes");
    const std::string name = "Headed" + std::to_string(index++);
    // The block of a sync object (92 bytes) named in the header.
    const pid_t holder = lmn45::testing::HoldHeadedFileAsNobody(m_kernel + "/Global/" + name, c.type, 92, c.size);
    const bool held = holder > 0;
    if (held) {
      const pid_t maker = lmn45::testing::ForkChild(SIGKILL);
      if (maker == 0) {
        try {
          HANDLE object = Create(c.kind, L"Global\\" + std::wstring(name.begin(), name.end()), &m_shared);
          if (object) CloseHandle(object);
        } catch (...) {
          _exit(3);  // out of an export
        }
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(maker, &status, 0), maker);
      EXPECT_FALSE(WIFSIGNALED(status)) << "root's create ended by signal " << WTERMSIG(status);
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "root's create threw";
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    ASSERT_TRUE(held) << "nobody could not make and hold the file";
  }
}

// Another user who opens the file of an object that root has just made in its own folder and
// locks it before root does keeps no create of root waiting: root's creates go on.
TEST_F(PlantedLinks, ALockOnAFreshFileHoldsUpNoCreate) {
  const std::string path = m_root.GlobalObjects() + "/Fresh";
  const pid_t locker = lmn45::testing::ForkChild(SIGKILL, lmn45::testing::kNobody);
  if (locker == 0) {
    for (;;) {  // tries the name until it has the file locked, then holds it
      const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) pause();
      if (fd >= 0) close(fd);
    }
  }
  auto* rounds = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(rounds, MAP_FAILED);
  const pid_t maker = lmn45::testing::ForkChild(SIGKILL);
  if (maker == 0) {
    for (int round = 0; round < 2000; ++round) {
      HANDLE event = CreateEventW(&m_shared, TRUE, FALSE, L"Global\\Fresh");
      if (event) CloseHandle(event);
      rounds->store(round + 1);
    }
    _exit(0);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  bool ended = false;
  while (!(ended = waitpid(maker, &status, WNOHANG) == maker) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(locker, SIGKILL);
  waitpid(locker, nullptr, 0);
  if (!ended) {
    kill(maker, SIGKILL);
    waitpid(maker, &status, 0);
  }
  EXPECT_TRUE(ended) << "root's creates held up after " << rounds->load() << " of 2000";
  munmap(rounds, sizeof(std::atomic<int>));
}

// Another user who cuts the file of root's semaphore over and over while root takes its unit
// and gives it back: once the cuts stop, the unit is where root's calls said it went.
TEST_F(PlantedLinks, CutsLoseNoUnitOfASemaphore) {
  if (lmn45::process::IsEmulatorImage(lmn45::process::ProcFolder(getpid()).Link("exe")))
    GTEST_SKIP() << "under an emulator, whose bus faults name the wrong page";
  HandleGuard semaphore(CreateSemaphoreW(&m_shared, 1, 1, L"Global\\Cut"));
  ASSERT_NE(semaphore.get(), nullptr) << GetLastError();
  const std::string path = m_root.GlobalObjects() + "/Cut";
  const pid_t cutter = lmn45::testing::ForkChild(SIGKILL, lmn45::testing::kNobody);
  if (cutter == 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW);
    for (;;)
      if (fd < 0 || ftruncate(fd, 0) != 0) _exit(1);
  }
  struct stat cut {};
  while (stat(path.c_str(), &cut) == 0 && cut.st_size != 0) {
  }
  bool free = true;  // whether the unit is free, as root's calls answered
  int failedReleases = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
       std::chrono::steady_clock::now() < end;) {
    if (free) {
      free = WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0;
    } else {
      free = ReleaseSemaphore(semaphore, 1, nullptr) != 0;
      failedReleases += free ? 0 : 1;
    }
  }
  kill(cutter, SIGKILL);
  waitpid(cutter, nullptr, 0);
  if (!free) {
    // As a program that took the device gives it back once, and finds its release failed.
    EXPECT_NE(ReleaseSemaphore(semaphore, 1, nullptr), 0)
        << "the last release failed, and one after the cuts too: " << GetLastError();
    free = true;
  }
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the unit is gone; releases that failed under the cuts: " << failedReleases;
}

}  // namespace
