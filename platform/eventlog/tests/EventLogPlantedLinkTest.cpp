// The event-log folder is written by every user's programs: a link or a second name that another
// user plants under a source's log file is never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/eventlog/EventLog.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"

namespace {

TEST(EventLogPlantedLinks, AReportIsNeverAppendedThroughAPlantedName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
  lmn45::testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  // As on a shared machine: another user came first and made the folder.
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(root.Path() + "/eventlog"));
  lmn45::testing::RootOnly file(root.Path() + "/secret", lmn45::testing::RootOnly::File);
  const struct {
    const char* what;
    std::function<bool(const std::string& log)> plant;
  } cases[] = {
      {"a link", [&](const std::string& log) { return lmn45::testing::PlantLinkAsNobody(log, file.Path()); }},
      // What any user may give a root file where fs.protected_hardlinks is 0.
      {"a second name", [&](const std::string& log) { return link(file.Path().c_str(), log.c_str()) == 0; }},
  };
  for (const auto& c : cases) {
    const std::string log = lmn45::eventlog::EventLogPath(L"Planted");
    ASSERT_TRUE(c.plant(log)) << c.what;
    HANDLE source = RegisterEventSourceW(nullptr, L"Planted");
    ASSERT_NE(source, nullptr);
    LPCWSTR strings[] = {L"a line of root's"};
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 7, nullptr, 1, 0, strings, nullptr)) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    DeregisterEventSource(source);
    EXPECT_EQ(file.Changes(), "") << c.what;
    ASSERT_EQ(unlink(log.c_str()), 0);
  }
}

}  // namespace
