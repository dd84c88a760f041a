// Exit records lie in a folder every user's processes write: a link that another user plants
// under the name a record is written by is never written through, and the record is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/process/ExitRecord.h"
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
  EXPECT_EQ(lmn45::process::ReadExitRecord(4242, 777).value_or(0), 3221225477u);
}

}  // namespace
