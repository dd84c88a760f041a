// The maker's folders and the one-time PATH extension.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/utils/WinUtils.h"
#include "platform/base/WinError.h"
#include "platform/fs/Environment.h"
#include "platform/fs/ShellFolders.h"
#include "platform/testing/TempRoot.h"

using lmn45::platform::fs::EnvironmentSnapshot;
using lmn45::platform::fs::GetEnvironmentValue;
using lmn45::platform::fs::ShellFolderOverride;

namespace {

constexpr wchar_t kCommonFiles64[] = L"C:\\Program Files\\Common Files\\Kestrelon\\";
constexpr wchar_t kCommonFilesX86[] = L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\";
// The common-files folder the shell answers this process: a 32-bit process gets the x86 one.
constexpr const wchar_t* kCommonFiles = sizeof(void*) == 4 ? kCommonFilesX86 : kCommonFiles64;

// Tests here change Path and the marker variables of the whole process.
// TheDriversFormBuildsTheFolderItself expects its marker to be absent without removing it, so no
// test may leave one behind.
class PathsTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot root;
  EnvironmentSnapshot environment;
};

TEST_F(PathsTest, CommonAppDataPathIgnoresTheSubPathsOwnBackslashes) {
  const std::wstring logData = L"C:\\ProgramData\\Kestrelon\\Diagnostics\\LOGDATA\\";
  struct Case {
    const wchar_t* company;
    const wchar_t* subPath;
    std::wstring out;
  };
  // One leading and one trailing backslash of the sub path are dropped, while the inner one stays.
  // An empty sub path adds nothing after the company's backslash, so the result does not end in
  // two.
  const Case cases[] = {
      {L"Kestrelon", L"Diagnostics\\LOGDATA", logData},
      {L"Kestrelon", L"\\Diagnostics\\LOGDATA\\", logData},
      {L"Kestrelon", L"Diagnostics\\LOGDATA\\", logData},
      {L"Kestrelon", L"\\Diagnostics\\LOGDATA", logData},
      {L"Kestrelon", L"", L"C:\\ProgramData\\Kestrelon\\"},
      {L"Other", L"A", L"C:\\ProgramData\\Other\\A\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subPath, c.subPath + wcslen(c.subPath)));
    std::wstring out;
    // A value other than 0 beforehand shows that success itself clears the last error.
    SetLastError(1234);
    EXPECT_TRUE(GetCommonAppDataPath(c.company, c.subPath, out));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(GetLastError(), 0u);
  }
}

TEST_F(PathsTest, CommonAppDataPathFailsWithTheShellsResultAndLeavesOutAlone) {
  ShellFolderOverride failing(CSIDL_COMMON_APPDATA, E_FAIL);
  std::wstring out = L"unchanged";
  EXPECT_FALSE(GetCommonAppDataPath(L"Kestrelon", L"Diagnostics\\LOGDATA", out));
  EXPECT_EQ(out, L"unchanged");
  // The HRESULT is stored as the last error before it is tested, so the caller gets the shell's
  // own code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_FAIL));
}

TEST_F(PathsTest, CommonFilesPathsEndInTheMakersFolder) {
  std::wstring out;
  // The function frees the buffer with delete[], so each call needs a fresh one from new[], and
  // the test must not free it.
  EXPECT_TRUE(GetCommonFilesPath(out, new wchar_t[MAX_PATH]));
  EXPECT_EQ(out, kCommonFiles);
  EXPECT_TRUE(GetCommonFilesX86Path(out, new wchar_t[MAX_PATH]));
  EXPECT_EQ(out, kCommonFilesX86);
  out.clear();
  EXPECT_TRUE(GetCommonFilesX86Path(out));
  EXPECT_EQ(out, kCommonFilesX86);
  {
    // A folder that ends with a backslash gives the same text.
    ShellFolderOverride slash(CSIDL_PROGRAM_FILES_COMMON, std::wstring(L"C:\\Program Files\\Common Files\\"));
    EXPECT_TRUE(GetCommonFilesPath(out, new wchar_t[MAX_PATH]));
    EXPECT_EQ(out, kCommonFiles64);
  }
  {
    // Without a 32-bit folder the common-files folder stands in.
    ShellFolderOverride noX86(CSIDL_PROGRAM_FILES_COMMONX86, E_FAIL);
    // The first lookup fails, then the same buffer is used again for the common-files folder; it
    // is freed only after both.
    EXPECT_TRUE(GetCommonFilesX86Path(out, new wchar_t[MAX_PATH]));
    EXPECT_EQ(out, kCommonFiles);
    // noX86 is still in force here, so both lookups of the x86 form fail. out is assigned only on
    // success and keeps its text.
    ShellFolderOverride none(CSIDL_PROGRAM_FILES_COMMON, E_FAIL);
    out = L"unchanged";
    EXPECT_FALSE(GetCommonFilesX86Path(out, new wchar_t[MAX_PATH]));
    EXPECT_FALSE(GetCommonFilesPath(out, new wchar_t[MAX_PATH]));
    EXPECT_FALSE(GetCommonFilesX86Path(out));
    EXPECT_EQ(out, L"unchanged");
  }
}

TEST_F(PathsTest, PathIsExtendedOnceAndTheMarkerSet) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L"C:\\Windows"));
  // A null value removes the variable. A marker inherited from the parent process would otherwise
  // make the call return true without touching Path.
  ASSERT_TRUE(SetEnvironmentVariableW(PATH_MARKER_KESTRELON2010, nullptr));
  EXPECT_TRUE(AddCommonFilesToPath(PATH_MARKER_KESTRELON2010));
  const std::wstring extended = std::wstring(kCommonFiles) + L";C:\\Windows";
  EXPECT_EQ(GetEnvironmentValue(L"Path"), extended);
  EXPECT_EQ(GetEnvironmentValue(PATH_MARKER_KESTRELON2010), L"true");
  // A second component in the same process, in either form.
  EXPECT_TRUE(AddCommonFilesToPath(PATH_MARKER_KESTRELON2010));
  // The marker is found before Path is read, so the answer is true and Path keeps a single copy of
  // the folder.
  EXPECT_TRUE(PrependToPathOnce());
  EXPECT_EQ(GetEnvironmentValue(L"Path"), extended);
  // The updater's marker is its own.
  EXPECT_TRUE(AddCommonFilesToPath(PATH_MARKER_FW_UPDATER));
  // Each marker guards only its own extension, so under a second marker the same folder goes in
  // front once more.
  EXPECT_EQ(GetEnvironmentValue(L"Path"), std::wstring(kCommonFiles) + L";" + extended);
}

TEST_F(PathsTest, AnInheritedMarkerLeavesPathAsItIs) {
  // The marker's presence counts, not its value. An empty one makes the length query return 0 just
  // as a missing one does, and only the last error, ERROR_ENVVAR_NOT_FOUND, tells them apart.
  for (const wchar_t* value : {L"true", L"", L"anything"}) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L"C:\\Inherited"));
    ASSERT_TRUE(SetEnvironmentVariableW(PATH_MARKER_KESTRELON2010, value));
    EXPECT_TRUE(AddCommonFilesToPath(PATH_MARKER_KESTRELON2010));
    EXPECT_TRUE(PrependToPathOnce());
    EXPECT_EQ(GetEnvironmentValue(L"Path"), L"C:\\Inherited");
  }
}

// This form builds the folder only while the process-wide buffer is empty. The buffer outlives a
// test, so after other tests the call uses what they left there, which must then be the shell's
// normal folder.
TEST_F(PathsTest, TheDriversFormBuildsTheFolderItself) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L"C:\\Windows"));
  EXPECT_TRUE(PrependToPathOnce());
  EXPECT_EQ(GetEnvironmentValue(L"Path"), std::wstring(kCommonFiles) + L";C:\\Windows");
  EXPECT_EQ(GetEnvironmentValue(PATH_MARKER_KESTRELON2010), L"true");
}

TEST_F(PathsTest, AFolderEndingInABackslashIsNotDoubled) {
  ShellFolderOverride slash(CSIDL_PROGRAM_FILES_COMMON, std::wstring(L"C:\\Program Files\\Common Files\\"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L"C:\\Windows"));
  EXPECT_TRUE(AddCommonFilesToPath(PATH_MARKER_FW_UPDATER));
  // The override names the 64-bit folder, so that constant is expected in a 32-bit process too.
  // AddCommonFilesToPath rebuilds the buffer on every call, which lets the override take effect
  // after earlier tests have filled it.
  EXPECT_EQ(GetEnvironmentValue(L"Path"), std::wstring(kCommonFiles64) + L";C:\\Windows");
}

TEST_F(PathsTest, WithoutPathOrFolderNothingChanges) {
  {
    ASSERT_TRUE(SetEnvironmentVariableW(L"Path", nullptr));
    EXPECT_FALSE(AddCommonFilesToPath(PATH_MARKER_FW_UPDATER));
    ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L""));
    EXPECT_FALSE(AddCommonFilesToPath(PATH_MARKER_FW_UPDATER));
    // The marker is set last, after Path has been changed, so a failed attempt leaves it absent
    // and a later call can try again.
    EXPECT_EQ(GetEnvironmentValue(PATH_MARKER_FW_UPDATER), std::nullopt);
  }
  {
    ShellFolderOverride failing(CSIDL_PROGRAM_FILES_COMMON, E_FAIL);
    ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L"C:\\Windows"));
    // The folder is built anew before anything else, so the failure shows even when an earlier
    // test filled the buffer, and Path is not reached.
    EXPECT_FALSE(AddCommonFilesToPath(PATH_MARKER_FW_UPDATER));
    EXPECT_EQ(GetEnvironmentValue(L"Path"), L"C:\\Windows");
    EXPECT_EQ(GetEnvironmentValue(PATH_MARKER_FW_UPDATER), std::nullopt);
  }
  EXPECT_FALSE(PrependToPathOnce(nullptr));
}

TEST_F(PathsTest, TheCommonFilesFolderMustFitItsBuffer) {
  // "C:\" + n characters + "\Kestrelon\" must fit MAX_PATH characters with the terminator.
  struct Case {
    size_t nameLength;
    bool fits;
  };
  // With MAX_PATH at 260, the first name has 245 characters: 3 + 245 + 11 is 259, and the
  // terminator makes 260, which just fits. One more character makes 260 without the terminator and
  // is refused.
  const Case cases[] = {{MAX_PATH - 15, true}, {MAX_PATH - 14, false}, {MAX_PATH + 100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nameLength);
    const std::wstring folder = L"C:\\" + std::wstring(c.nameLength, L'f');
    ShellFolderOverride longFolder(CSIDL_PROGRAM_FILES_COMMON, folder);
    ASSERT_TRUE(SetEnvironmentVariableW(L"Path", L"C:\\Windows"));
    // The fitting case needs the marker absent: if it were set, the call would still return true
    // but leave Path unextended.
    ASSERT_TRUE(SetEnvironmentVariableW(PATH_MARKER_FW_UPDATER, nullptr));
    EXPECT_EQ(AddCommonFilesToPath(PATH_MARKER_FW_UPDATER), c.fits);
    EXPECT_EQ(GetEnvironmentValue(L"Path"),
              c.fits ? folder + L"\\Kestrelon\\;C:\\Windows" : std::wstring(L"C:\\Windows"));
  }
}

}  // namespace
