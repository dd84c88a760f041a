// The event-log folder is written by every user's programs: a link or a second name that another
// user plants under a source's log file is never written through, and a log another user made
// first under the name root's source uses is not root's log: root's lines do not go into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/eventlog/EventLog.h"
#include "platform/testing/ChildProgram.h"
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

// The exit code of a child that becomes nobody and does the work.
int AsNobody(const std::function<int()>& work) {
  const pid_t child = lmn45::testing::ForkChild(SIGKILL, lmn45::testing::kNobody);
  if (child == 0) _exit(work());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// One report of a line of the source: 0, or the error.
int Report(const wchar_t* sourceName, const wchar_t* line) {
  HANDLE source = RegisterEventSourceW(nullptr, sourceName);
  if (source == nullptr) return 1;
  LPCWSTR strings[] = {line};
  const BOOL reported = ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
  return reported ? 0 : 2;
}

std::string Text(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

std::string Text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Before a new service instance logs for the first time, another user (nobody) made its log
// with a forged line. Root's line goes into a log of root's own, made anew: not into nobody's
// file, and nobody's line is not in root's log. Nobody's own logs still take nobody's lines.
TEST(EventLogPlantedLinks, ALogAnotherUserMadeFirstTakesNoLineOfRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's stack and another user";
  lmn45::testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  ASSERT_EQ(Report(L"lmn45halsvc_0001_1", L"Service started/resumed"), 0);  // the folder, as root makes it
  const std::string log = lmn45::eventlog::EventLogPath(L"lmn45halsvc_0002_2");
  ASSERT_EQ(AsNobody([&] {
              const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              return fd >= 0 && write(fd, "forged line\n", 12) == 12 ? 0 : 1;
            }),
            0);
  const int forged = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(forged, 0);
  EXPECT_EQ(Report(L"lmn45halsvc_0002_2", L"Service started/resumed"), 0);
  EXPECT_EQ(Text(forged), "forged line\n");
  close(forged);
  struct stat status {};
  ASSERT_EQ(lstat(log.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  const std::string text = Text(log);
  EXPECT_NE(text.find("Service started/resumed"), std::string::npos) << text;
  EXPECT_EQ(text.find("forged line"), std::string::npos) << text;

  EXPECT_EQ(AsNobody([] { return Report(L"nobodys", L"first") * 10 + Report(L"nobodys", L"second"); }), 0);
  const std::string own = Text(lmn45::eventlog::EventLogPath(L"nobodys"));
  EXPECT_NE(own.find("first"), std::string::npos) << own;
  EXPECT_NE(own.find("second"), std::string::npos) << own;
}

}  // namespace
