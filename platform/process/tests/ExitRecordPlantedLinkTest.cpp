// Exit records lie in a folder every user's processes write: a link that another user plants
// under the name a record is written by is never written through, and the record is made; a
// record another user plants under a process's name is no record of it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "platform/process/ExitRecord.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"

namespace {

TEST(ExitRecordPlantedLinks, ARecordIsWrittenAndNothingThroughAPlantedLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
  lmn45::testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  // As on a shared machine: another user came first and made the folder.
  const std::string folder = root.Path() + "/process";
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(folder));
  lmn45::testing::RootOnly file(root.Path() + "/secret", lmn45::testing::RootOnly::File);
  // Under the name a writer of this process could be expected to take for the record's first copy.
  const std::string record = folder + "/4242-777";
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(record + ".new" + std::to_string(getpid()), file.Path()));
  lmn45::process::WriteExitRecord(4242, 777, 3221225477u);
  EXPECT_EQ(file.Changes(), "");
  struct stat made {};
  ASSERT_EQ(lstat(record.c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode)) << "the record is a file of its own";
  EXPECT_EQ(lmn45::process::ReadExitRecord(4242, 777, 0).value_or(0), 3221225477u);
}

TEST(ExitRecordPlantedLinks, ARecordOfAnotherUserIsNoRecordOfTheProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
  lmn45::testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);
  const std::string folder = root.Path() + "/process";
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(folder));
  // Nobody plants the record of a process, with the exit code nobody chose.
  const std::string record = folder + "/4343-888";
  pid_t child = lmn45::testing::ForkChild(SIGKILL, lmn45::testing::kNobody);
  if (child == 0) {
    int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    _exit(fd >= 0 && write(fd, "7\n", 2) == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(lmn45::process::ReadExitRecord(4343, 888, 0).has_value()) << "root's process";
  EXPECT_FALSE(lmn45::process::ReadExitRecord(4343, 888, 1000).has_value()) << "a third user's process";
  EXPECT_EQ(lmn45::process::ReadExitRecord(4343, 888, lmn45::testing::kNobody).value_or(0), 7u)
      << "nobody's own process";
  // Root's record (its parent's, say) of a process of nobody's stands.
  lmn45::process::WriteExitRecord(4343, 889, 9);
  EXPECT_EQ(lmn45::process::ReadExitRecord(4343, 889, lmn45::testing::kNobody).value_or(0), 9u);
}

}  // namespace
