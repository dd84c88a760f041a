// The utility module as the service loads it from the drive tree: ExtractHELP copies a help
// file into a folder of the drive tree, making the folder, and refuses what it cannot do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/zelutils/ZELUtils.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/testing/TempRoot.h"

namespace {

// A Windows path, so loading goes through the same path mapping as the files under test.
constexpr wchar_t kModule[] = L"C:\\Program Files\\Common Files\\Kestrelon\\ZELUtils.dll";

std::string Host(const std::wstring& windowsPath) {
  std::string host;
  // EXPECT, since ASSERT can only be used in functions that return void.
  EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(windowsPath, host), static_cast<DWORD>(ERROR_SUCCESS));
  return host;
}

void WriteFile(const std::wstring& windowsPath, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(Host(windowsPath)).parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the caller goes on.
  std::ofstream(Host(windowsPath), std::ios::binary) << text;
}

std::string ReadFile(const std::wstring& windowsPath) {
  std::ifstream file(Host(windowsPath), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Loads the module afresh for each test and calls ExtractHELP through its exported name, so the
// export itself is tested too.
class ExtractHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = LoadLibraryW(kModule);
    // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
    ASSERT_NE(m_module, nullptr) << GetLastError();
    m_extract = reinterpret_cast<ExtractHELPFunction>(GetProcAddress(m_module, "ExtractHELP"));
    ASSERT_NE(m_extract, nullptr);
    WriteFile(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", "help pages");
  }
  void TearDown() override {
    if (m_module) FreeLibrary(m_module);
  }

  // Constructed before SetUp and destroyed after TearDown, so the root outlives the loaded module.
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  HMODULE m_module = nullptr;
  ExtractHELPFunction m_extract = nullptr;
};

TEST_F(ExtractHelpTest, CopiesTheFileIntoAFolderItMakes) {
  EXPECT_TRUE(m_extract(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", L"C:\\Users\\Public\\Help\\LMN45"));
  EXPECT_EQ(ReadFile(L"C:\\Users\\Public\\Help\\LMN45\\LMN45.chm"), "help pages");
  // Again over the earlier copy.
  WriteFile(L"C:\\Program Files\\Kestrelon\\LMN45\\Help\\LMN45.chm", "new pages");
  // The folder and the file both exist by now; this passes only if an existing folder is accepted
  // and the old copy is overwritten.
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
  // The index in the message tells which row failed, and EXPECT lets the remaining rows run.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(m_extract(cases[i].src, cases[i].dst)) << "case " << i;
  // Four of the six rows name this folder, so it stays absent only if ExtractHELP checks its
  // arguments and the source before making the destination.
  EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Help"))) << "no refused copy made its folder";
}

}  // namespace
