// The lock word shared by processes: mutual exclusion between processes, and a lock whose
// owner was killed while holding it taken over by the next taker, who is told so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/sync/ProcessLock.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::platform::kLockForever;
using lmn45::platform::LockBounds;
using lmn45::platform::LockTaken;
using lmn45::platform::ProcessLockWord;
using lmn45::testing::Child;

// The lock and a counter it guards, in a file that every process maps.
struct SharedCounter {
  ProcessLockWord lock;
  uint32_t count;
};

SharedCounter* MapCounter(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(SharedCounter)) != 0) return nullptr;
  void* p = mmap(nullptr, sizeof(SharedCounter), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<SharedCounter*>(p);
}

// lock-count FILE N: N increments of the counter, each read and written back under the lock.
LMN45_CHILD_VERB(lock_count) {
  SharedCounter* shared = MapCounter(args.at(0));
  if (!shared) return 2;
  for (int i = 0, n = std::stoi(args.at(1)); i < n; ++i) {
    TakeProcessLock(&shared->lock);
    const uint32_t seen = shared->count;
    if (i % 16 == 0) usleep(0);  // let the other side run into the held lock now and then
    shared->count = seen + 1;
    ReleaseProcessLock(&shared->lock);
  }
  return 0;
}

// lock-hold FILE: holds the file as a named object's holder does (a shared flock), takes the
// lock and keeps it until killed.
LMN45_CHILD_VERB(lock_hold) {
  SharedCounter* shared = MapCounter(args.at(0));
  const int held = open(args.at(0).c_str(), O_RDONLY | O_CLOEXEC);
  if (!shared || held < 0 || flock(held, LOCK_SH) != 0) return 2;
  TakeProcessLock(&shared->lock);
  for (;;) pause();
}

class ProcessLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = root.Path() + "/lock";
    shared = MapCounter(path);
    ASSERT_NE(shared, nullptr);
    lmn45::platform::InitProcessLock(&shared->lock);
  }
  void TearDown() override {
    if (shared) munmap(shared, sizeof(SharedCounter));
  }
  lmn45::testing::TempRoot root;
  std::string path;
  SharedCounter* shared = nullptr;
};

TEST_F(ProcessLockTest, ProcessesTakeTurns) {
  constexpr int kEach = 2000;
  Child first({"lock_count", path, std::to_string(kEach)});
  Child second({"lock_count", path, std::to_string(kEach)});
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(TakeProcessLock(&shared->lock), LockTaken::Free);
    ++shared->count;
    ReleaseProcessLock(&shared->lock);
  }
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(shared->count, 3u * kEach);
  EXPECT_EQ(ProcessLockState(&shared->lock), 0u);
}

TEST_F(ProcessLockTest, ALockWhoseOwnerWasKilledIsTakenOver) {
  Child holder({"lock_hold", path});
  // Until the child holds it (a broken child ends the wait with its exit).
  for (int looks = 0; ProcessLockState(&shared->lock) == 0 && looks < 30000; ++looks) usleep(1000);
  ASSERT_NE(ProcessLockState(&shared->lock), 0u) << "the child never took the lock";
  holder.Kill();
  EXPECT_EQ(TakeProcessLock(&shared->lock), LockTaken::OwnerDied);
  ReleaseProcessLock(&shared->lock);
  EXPECT_EQ(TakeProcessLock(&shared->lock), LockTaken::Free);
  ReleaseProcessLock(&shared->lock);
}

// A word that another process wrote: an owner whose process does not hold the lock's file (a
// child that only sleeps) is not believed, and one that does is believed within the take's
// bounds only: a take that may wait no longer fails, one that believes it no longer takes the
// lock over.
TEST_F(ProcessLockTest, AWrittenOwnerIsBelievedOnlyWithinBounds) {
  struct stat file{};
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  const pid_t sleeper = lmn45::testing::ForkChild(SIGKILL);
  if (sleeper == 0) {
    for (;;) pause();
  }
  ASSERT_GT(sleeper, 0);
  const uint32_t stranger = static_cast<uint32_t>(sleeper);
  Child holder({"lock_hold", path});
  for (int looks = 0; ProcessLockState(&shared->lock) == 0 && looks < 30000; ++looks) usleep(1000);
  const uint32_t holderWord = ProcessLockState(&shared->lock);
  ASSERT_NE(holderWord, 0u) << "the child never took the lock";
  struct Case {
    const char* what;
    uint32_t owner;
    LockBounds bounds;
    LockTaken taken;
  };
  const Case cases[] = {
      {"no holder", stranger, {kLockForever, kLockForever, file.st_dev, file.st_ino}, LockTaken::OwnerDied},
      {"a holder, waited for a while", holderWord, {200, kLockForever, file.st_dev, file.st_ino}, LockTaken::TimedOut},
      {"a holder, believed for a while", holderWord, {kLockForever, 200, file.st_dev, file.st_ino},
       LockTaken::OwnerDied},
      {"no file to map given, waited for a while", stranger, {200, kLockForever, 0, 0}, LockTaken::TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared->lock.word = c.owner;
    EXPECT_EQ(TakeProcessLock(&shared->lock, c.bounds), c.taken);
  }
  holder.Kill();
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
}

// Another process writes the ids of two live holders of the lock's file into the word in turn,
// faster than one is believed: the belief has one bound for the whole take, which the changes of
// owner do not restart, and the take takes the lock over within it.
TEST_F(ProcessLockTest, OwnersWrittenInTurnAreBelievedWithinOneBound) {
  struct stat file{};
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  const pid_t second = lmn45::testing::ForkChild(SIGKILL);
  if (second == 0) {
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (held < 0 || flock(held, LOCK_SH) != 0) _exit(2);
    for (;;) pause();
  }
  ASSERT_GT(second, 0);
  Child holder({"lock_hold", path});
  for (int looks = 0; ProcessLockState(&shared->lock) == 0 && looks < 30000; ++looks) usleep(1000);
  const uint32_t holderWord = ProcessLockState(&shared->lock);
  ASSERT_NE(holderWord, 0u) << "the child never took the lock";
  std::atomic<bool> taken{false};
  std::thread forger([&] {
    // Another owner every 250 ms, within the belief in one and slower than a take looks, for 6 s
    // at most (a take that never ends is failed below).
    for (int turn = 0; turn < 24 && !taken; ++turn) {
      std::atomic_ref<uint32_t>(shared->lock.word).store(turn % 2 ? holderWord : static_cast<uint32_t>(second));
      for (int slice = 0; slice < 25 && !taken; ++slice) usleep(10000);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const LockTaken result = TakeProcessLock(&shared->lock, {kLockForever, 300, file.st_dev, file.st_ino});
  const auto took = std::chrono::steady_clock::now() - start;
  taken = true;
  forger.join();
  EXPECT_EQ(result, LockTaken::OwnerDied);
  EXPECT_LT(took, std::chrono::seconds(3)) << "the changes of owner restarted the belief";
  holder.Kill();
  kill(second, SIGKILL);
  waitpid(second, nullptr, 0);
}

}  // namespace
