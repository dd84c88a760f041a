// The utility module as the service loads it from the drive tree: ExtractHELP copies a help
// file into a folder of the drive tree, making the folder, and refuses what it cannot do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"
#include "servers/zelutils/ZELUtils.h"

namespace {

constexpr wchar_t kModule[] = L"C:\\Program Files\\Common Files\\Kestrelon\\ZELUtils.dll";

std::string Host(const std::wstring& windowsPath) {
  std::string host;
  EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(windowsPath, host), static_cast<DWORD>(ERROR_SUCCESS));
  return host;
}

void WriteFile(const std::wstring& windowsPath, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(Host(windowsPath)).parent_path());
  std::ofstream(Host(windowsPath), std::ios::binary) << text;
}

std::string ReadFile(const std::wstring& windowsPath) {
  std::ifstream file(Host(windowsPath), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ExtractHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = LoadLibraryW(kModule);
    ASSERT_NE(m_module, nullptr) << GetLastError();
    m_extract = reinterpret_cast<ExtractHELPFunction>(GetProcAddress(m_module, "ExtractHELP"));
    ASSERT_NE(m_extract, nullptr);
    WriteFile(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", "help pages");
  }
  void TearDown() override {
    if (m_module) FreeLibrary(m_module);
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  HMODULE m_module = nullptr;
  ExtractHELPFunction m_extract = nullptr;
};

TEST_F(ExtractHelpTest, CopiesTheFileIntoAFolderItMakes) {
  EXPECT_TRUE(m_extract(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", L"C:\\Users\\Public\\Help\\LMN45"));
  EXPECT_EQ(ReadFile(L"C:\\Users\\Public\\Help\\LMN45\\LMN45.chm"), "help pages");
  // Again over the earlier copy.
  WriteFile(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", "new pages");
  EXPECT_TRUE(m_extract(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", L"C:\\Users\\Public\\Help\\LMN45"));
  EXPECT_EQ(ReadFile(L"C:\\Users\\Public\\Help\\LMN45\\LMN45.chm"), "new pages");
}

TEST_F(ExtractHelpTest, RefusesWhatItCannotCopy) {
  struct Case {
    const wchar_t* src;
    const wchar_t* dst;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\Missing.chm", L"C:\\Help"},  // no such file
      {L"C:\\Program Files\\Kestrelon\\LMN45\\Help", L"C:\\Help"},               // a folder
      {L"Help\\LMN45.chm", L"C:\\Help"},                                        // not a drive path
      {L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", L"\\\\server\\share"},  // outside the drive tree
      {nullptr, L"C:\\Help"},
      {L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", nullptr},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(m_extract(cases[i].src, cases[i].dst)) << "case " << i;
  EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Help"))) << "no refused copy made its folder";
}

// A folder of the caller's own (here nobody's), in which the caller planted links: under the
// copy's name, to a file only root may use, and in place of a folder on the way, to a folder only
// root may use. The first is replaced by the copy, the second refused; neither target changes.
TEST_F(ExtractHelpTest, LinksPlantedInTheTargetFolderAreNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for the service and another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  const std::string own = Host(L"C:\\Users\\Nobody");
  std::filesystem::create_directories(own);
  ASSERT_EQ(chown(own.c_str(), lmn45::testing::kNobody, lmn45::testing::kNobody), 0);
  lmn45::testing::RootOnly file(m_root.Path() + "/secret", lmn45::testing::RootOnly::File);
  lmn45::testing::RootOnly folder(m_root.Path() + "/private", lmn45::testing::RootOnly::Folder);
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(own + "/LMN45.chm", file.Path()));
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(own + "/Help", folder.Path()));
  const wchar_t* src = L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm";

  EXPECT_TRUE(m_extract(src, L"C:\\Users\\Nobody"));
  EXPECT_EQ(file.Changes(), "");
  struct stat copy {};
  ASSERT_EQ(lstat((own + "/LMN45.chm").c_str(), &copy), 0);
  EXPECT_TRUE(S_ISREG(copy.st_mode)) << "the link is replaced by the copy";
  EXPECT_EQ(ReadFile(L"C:\\Users\\Nobody\\LMN45.chm"), "help pages");

  EXPECT_FALSE(m_extract(src, L"C:\\Users\\Nobody\\Help"));
  EXPECT_FALSE(m_extract(src, L"C:\\Users\\Nobody\\Help\\Deeper"));
  EXPECT_EQ(folder.Changes(), "");
  for (const auto& entry : std::filesystem::directory_iterator(own))
    EXPECT_EQ(entry.path().filename().string().rfind(".LMN45.chm.", 0), std::string::npos) << "a copy left half-made";
}

}  // namespace
