// Code 36 through the running service for a client of another user (nobody): the copy never
// changes what that user could not change itself. A link the user planted under the copy's name
// in a folder of the user's own, to a file only root may use, is replaced by the copy; another
// user's file of that name in a shared folder (sticky, like /tmp) stays. For a caller whose
// identity the service cannot take (a user the system does not know), nothing is copied, the log
// says why, and the answer is S_OK.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "halsvc/tests/ScannerControlFixture.h"
#include "platform/fs/WinPath.h"
#include "platform/testing/PlantedLinks.h"

namespace lmn45::halsvc::testing {
namespace {

constexpr uid_t kThirdUser = 65533;
constexpr uid_t kUnknownUser = 54321;  // no passwd entry

class ScannerHelpExtractionTest : public ControlServiceFixture {
 protected:
  ScannerHelpExtractionTest() : ControlServiceFixture(true) {}
};

std::string Host(const wchar_t* path) {
  std::string text;
  EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(path, text), 0u);
  return text;
}

std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ScannerHelpExtractionTest, TheCopyChangesNothingTheCallerCouldNot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  const std::string help = Host(L"C:\\Help"), own = Host(L"C:\\Users\\Nobody"), shared = Host(L"C:\\Users\\Public");
  for (const std::string& folder : {help, own, shared}) std::filesystem::create_directories(folder);
  std::ofstream(help + "/Public.chm") << "the caller's text";
  ASSERT_EQ(chmod((help + "/Public.chm").c_str(), 0644), 0);
  ASSERT_EQ(chown(own.c_str(), lmn45::testing::kNobody, lmn45::testing::kNobody), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  lmn45::testing::RootOnly file(m_root.Path() + "/secret", lmn45::testing::RootOnly::File);

  ClientProcess theirs(m_clsid);
  ASSERT_EQ(theirs.Run("become 65534"), "become 0x00000000");
  ASSERT_EQ(theirs.Run("create"), "create 0x00000000");
  ASSERT_EQ(theirs.Run("pid"), "pid 0x00000000");
  struct Case {
    const char* what;
    const char* dst;
    std::function<bool()> plant;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a link in the caller's own folder", "C:\\Users\\Nobody",
       [&] { return lmn45::testing::PlantLinkAsNobody(own + "/Public.chm", file.Path()); },
       [&] {
         EXPECT_EQ(file.Changes(), "");
         struct stat copy {};
         ASSERT_EQ(lstat((own + "/Public.chm").c_str(), &copy), 0);
         EXPECT_TRUE(S_ISREG(copy.st_mode)) << "the link is replaced by the copy";
         EXPECT_EQ(copy.st_uid, lmn45::testing::kNobody) << "the copy is the caller's";
         EXPECT_EQ(TextOf(own + "/Public.chm"), "the caller's text");
       }},
      {"another user's file in a shared folder", "C:\\Users\\Public",
       [&] {
         std::ofstream(shared + "/Public.chm") << "their text";
         return chown((shared + "/Public.chm").c_str(), kThirdUser, kThirdUser) == 0;
       },
       [&] {
         struct stat kept {};
         ASSERT_EQ(lstat((shared + "/Public.chm").c_str(), &kept), 0);
         EXPECT_EQ(kept.st_uid, kThirdUser);
         EXPECT_EQ(TextOf(shared + "/Public.chm"), "their text");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.plant());
    const std::string document =
        std::string("<Parameters><Src>C:\\Help\\Public.chm</Src><Dst>") + c.dst + "</Dst></Parameters>";
    const std::string answer = theirs.Run("ctl 36 empty empty " + EscapeText(document));
    EXPECT_EQ(answer.substr(0, 14), "ctl 0x00000000") << answer;
    c.check();
  }
}

TEST_F(ScannerHelpExtractionTest, ACallerWhoseIdentityCannotBeTakenGetsNoCopyAndSOk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a client as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  const std::string help = Host(L"C:\\Help"), shared = Host(L"C:\\Users\\Public");
  for (const std::string& folder : {help, shared}) std::filesystem::create_directories(folder);
  std::ofstream(help + "/Public.chm") << "public pages";
  ASSERT_EQ(chmod((help + "/Public.chm").c_str(), 0644), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ClientProcess unknown(m_clsid);
  ASSERT_EQ(unknown.Run("become " + std::to_string(kUnknownUser)), "become 0x00000000");
  ASSERT_EQ(unknown.Run("create"), "create 0x00000000");
  ASSERT_EQ(unknown.Run("pid"), "pid 0x00000000");
  const std::string document = "<Parameters><Src>C:\\Help\\Public.chm</Src><Dst>C:\\Users\\Public</Dst></Parameters>";
  const std::string answer = unknown.Run("ctl 36 empty empty " + EscapeText(document));
  EXPECT_EQ(answer.substr(0, 14), "ctl 0x00000000") << answer;
  EXPECT_FALSE(std::filesystem::exists(shared + "/Public.chm"));
  EXPECT_NE(Log().find("ZELHAL_CC_EXTRACT_HELP skipped: the service cannot take the identity of the caller's user " +
                       std::to_string(kUnknownUser)),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace lmn45::halsvc::testing
