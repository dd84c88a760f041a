/*
 * Checks which Windows path SHGetFolderPathW answers for a folder id, what it leaves in the buffer
 * when it fails, and when it makes the folder on disk. The table helper covers plain successes,
 * while the single calls cover errors and flags. Some tests first change state that the call
 * reads: the declared bitness of the process is set back by hand at the end of its test, and the
 * overrides last as long as their objects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "platform/base/WinError.h"
#include "platform/fs/ShellFolders.h"
#include "platform/fs/WinPath.h"
#include "platform/module/ProcessBits.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::platform::fs::ShellFolderOverride;

// This process's own program-files folders: the x86 ones in a 32-bit build.
constexpr bool k32BitBuild = sizeof(void*) == 4;
const wchar_t* const kProgramFiles = k32BitBuild ? L"C:\\Program Files (x86)" : L"C:\\Program Files";
const wchar_t* const kCommonFiles =
    k32BitBuild ? L"C:\\Program Files (x86)\\Common Files" : L"C:\\Program Files\\Common Files";

// Each folder of the table is answered as given.
void ExpectFolders(std::initializer_list<std::pair<int, const wchar_t*>> cases) {
  for (const auto& [csidl, expected] : cases) {
    // The buffer starts with other text, so a call that returned S_OK without writing a path would
    // fail the comparison.
    wchar_t path[MAX_PATH] = L"garbage";
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << csidl;
    EXPECT_STREQ(path, expected);
  }
}

TEST(ShellFolders, AnswerWindowsPathsOfTheDriveTree) {
  ExpectFolders({
      {CSIDL_COMMON_APPDATA, L"C:\\ProgramData"},
      {CSIDL_PROGRAM_FILES, kProgramFiles},
      {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"},
      {CSIDL_PROGRAM_FILES_COMMON, kCommonFiles},
      {CSIDL_PROGRAM_FILES_COMMONX86, L"C:\\Program Files (x86)\\Common Files"},
      {CSIDL_WINDOWS, L"C:\\Windows"},
      {CSIDL_SYSTEM, L"C:\\Windows\\System32"},
  });
  wchar_t path[MAX_PATH] = L"garbage";
  // A refused id also empties the buffer, so a caller that ignores the result reads "" and not its
  // old text.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0001, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
  EXPECT_STREQ(path, L"");
  // The id is a known one here, so the error can come only from the null buffer.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST(ShellFolders, A32BitProcessGetsTheX86ProgramFolders) {
  // The declaration is not bound to a scope: without the closing call, tests that run later in
  // this process would still see a 32-bit one.
  lmn45::module::DeclareProcess32Bit(true);
  ExpectFolders({
      {CSIDL_PROGRAM_FILES, L"C:\\Program Files (x86)"},
      {CSIDL_PROGRAM_FILES_COMMON, L"C:\\Program Files (x86)\\Common Files"},
      {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"},
      {CSIDL_SYSTEM, L"C:\\Windows\\System32"},
  });
  lmn45::module::DeclareProcess32Bit(false);
}

TEST(ShellFolders, CreateFlagMakesTheFolderInTheTree) {
  lmn45::testing::TempRoot root;
  wchar_t path[MAX_PATH];
  // CSIDL_FLAG_CREATE travels in the same integer as the id, and the answer must be the same path
  // as without it.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_STREQ(path, kCommonFiles);
  EXPECT_TRUE(std::filesystem::is_directory(
      root.Path() + (k32BitBuild ? "/drive_c/Program Files (x86)/Common Files" : "/drive_c/Program Files/Common Files")));
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK);
  // The call before this one had no create flag, so it answers the path and leaves the disk as it
  // was.
  EXPECT_FALSE(std::filesystem::exists(root.Path() + "/drive_c/ProgramData")) << "named, not created";
}

TEST(ShellFolders, TestOverridesFailOrAnswerAGivenTextWhileTheyLive) {
  wchar_t path[MAX_PATH] = L"garbage";
  {
    // Both overrides end with this block; the calls after it expect the usual answers again.
    ShellFolderOverride failing(CSIDL_PROGRAM_FILES_COMMONX86, E_FAIL);
    ShellFolderOverride trailing(CSIDL_PROGRAM_FILES_COMMON, std::wstring(L"C:\\Program Files\\Common Files\\"));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMONX86, nullptr, 0, path), E_FAIL);
    EXPECT_STREQ(path, L"");
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, path), S_OK);
    // The given text comes back as it stands, trailing backslash included.
    EXPECT_STREQ(path, L"C:\\Program Files\\Common Files\\");
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK) << "others unaffected";
  }
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMONX86, nullptr, 0, path), S_OK);
  EXPECT_STREQ(path, L"C:\\Program Files (x86)\\Common Files");
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, path), S_OK);
  EXPECT_STREQ(path, kCommonFiles);
}

}  // namespace
