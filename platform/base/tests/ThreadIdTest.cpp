#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/base/ThreadId.h"

namespace {

using lmn45::platform::CallingThreadId;

TEST(ThreadId, EachThreadGetsItsOwnIdAndAForkedChildItsNewOne) {
  const int32_t mine = CallingThreadId();
  EXPECT_EQ(mine, gettid());
  EXPECT_EQ(CallingThreadId(), mine) << "asked again";
  int32_t other = 0, otherSystem = 0;
  std::thread([&] {
    other = CallingThreadId();
    otherSystem = gettid();
  }).join();
  EXPECT_EQ(other, otherSystem);
  EXPECT_NE(other, mine);

  // The child's one thread is a copy of this one, whose id it must not keep: a lock taken there
  // under the parent's thread id would read as held by a live thread of another process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(CallingThreadId() == gettid() && CallingThreadId() != mine ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's id is its own";
}

}  // namespace
