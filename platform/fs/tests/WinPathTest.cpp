/*
 * Checks the translation between Windows paths and host paths below a root folder, in both
 * directions, and how that root is found. Each drive is a folder "drive_x" in the root, so the
 * tests compare against a temporary root's path plus that folder. Refused paths must leave the
 * output string alone, which is why outputs start as "unchanged". The last test changes
 * environment variables of the whole process and has to put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/WinError.h"
#include "platform/fs/Root.h"
#include "platform/fs/WinPath.h"
#include "platform/testing/TempRoot.h"

namespace {

using namespace lmn45::platform::fs;

struct PathCase {
  const wchar_t* windows;
  DWORD error;
  const char* underRoot;  // expected host path below the root when error is 0
};

TEST(WinPath, WindowsPathsLandInTheDriveTreeOrAreRefused) {
  lmn45::testing::TempRoot root;
  // "C:\a\.\b\..\c" drops "." and lets ".." take back "b", which leaves a/c; "C:\a\..\..\x" would
  // climb above the drive and is refused. Dots and blanks at the end of a name fall away ("name. "
  // becomes "name"), but "..." would leave no name at all and is an invalid one. Paths without a
  // drive and a separator behind it are bad paths, apart from the bare "C:", which means the
  // drive's top folder.
  const PathCase cases[] = {
      {L"C:\\Program Files\\Common Files\\Kestrelon\\x.dll", ERROR_SUCCESS,
       "/drive_c/Program Files/Common Files/Kestrelon/x.dll"},
      {L"d:\\Data/Sub\\\\file.TXT\\", ERROR_SUCCESS, "/drive_d/Data/Sub/file.TXT"},
      {L"C:\\ProgramData\\Kestrelon\\Diagnostics\\LOGDATA\\\\2026-03-05 13.07.09-0000-USB Device-ScanWindow.xml",
       ERROR_SUCCESS, "/drive_c/ProgramData/Kestrelon/Diagnostics/LOGDATA/2026-03-05 13.07.09-0000-USB Device-ScanWindow.xml"},
      {L"C:\\a\\.\\b\\..\\c", ERROR_SUCCESS, "/drive_c/a/c"},
      {L"\\\\?\\C:\\Windows\\twain_32", ERROR_SUCCESS, "/drive_c/Windows/twain_32"},
      {L"C:\\", ERROR_SUCCESS, "/drive_c"},
      {L"C:", ERROR_SUCCESS, "/drive_c"},
      {L"C:\\dir.\\name. ", ERROR_SUCCESS, "/drive_c/dir/name"},
      {L"C:\\Gr\u00FC\u00DFe", ERROR_SUCCESS, "/drive_c/Gr\xC3\xBC\xC3\x9F" "e"},
      {L"C:\\..\\etc\\passwd", ERROR_BAD_PATHNAME, nullptr},
      {L"C:\\a\\..\\..\\x", ERROR_BAD_PATHNAME, nullptr},
      {L"relative\\x.dll", ERROR_BAD_PATHNAME, nullptr},
      {L"C:x.dll", ERROR_BAD_PATHNAME, nullptr},
      {L"\\Windows\\x", ERROR_BAD_PATHNAME, nullptr},
      {L"\\\\server\\share\\x", ERROR_BAD_PATHNAME, nullptr},
      {L"\\\\.\\usb#vid_1234", ERROR_BAD_PATHNAME, nullptr},
      {L"1:\\x", ERROR_BAD_PATHNAME, nullptr},
      {L"", ERROR_BAD_PATHNAME, nullptr},
      {L"C:\\a<b", ERROR_INVALID_NAME, nullptr},
      {L"C:\\file.txt:stream", ERROR_INVALID_NAME, nullptr},
      {L"C:\\x\\*.ds", ERROR_INVALID_NAME, nullptr},
      {L"C:\\x\\...", ERROR_INVALID_NAME, nullptr},
  };
  for (const auto& c : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(WindowsToHostPath(c.windows, host), c.error) << testing::PrintToString(std::wstring(c.windows));
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(host, root.Path() + c.underRoot);
    } else {
      // A refused path must not leave half a translation behind.
      EXPECT_EQ(host, "unchanged");
    }
  }
}

TEST(WinPath, NormalFormHasSingleBackslashesAndAnUpperCaseDrive) {
  std::wstring normal;
  ASSERT_EQ(NormalizeWindowsPath(L"c:/Program Files\\\\Kestrelon\\.\\LMN45\\", normal), ERROR_SUCCESS);
  EXPECT_EQ(normal, L"C:\\Program Files\\Kestrelon\\LMN45");
  // A bare drive gains a backslash, while a longer path loses its trailing one.
  ASSERT_EQ(NormalizeWindowsPath(L"c:", normal), ERROR_SUCCESS);
  EXPECT_EQ(normal, L"C:\\");
}

TEST(WinPath, HostPathsInTheDriveTreeTranslateBack) {
  lmn45::testing::TempRoot root;
  std::wstring win;
  ASSERT_TRUE(HostToWindowsPath(root.Path() + "/drive_c/Program Files/Kestrelon/LMN45/lmn45halsvc_0001_0.exe", win));
  EXPECT_EQ(win, L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0001_0.exe");
  ASSERT_TRUE(HostToWindowsPath(root.Path() + "/drive_d", win));
  EXPECT_EQ(win, L"D:\\");
  // There and back: the translated path must give the same Windows text again.
  std::string host;
  ASSERT_EQ(WindowsToHostPath(L"C:\\Windows\\System32\\x.dll", host), ERROR_SUCCESS);
  ASSERT_TRUE(HostToWindowsPath(host, win));
  EXPECT_EQ(win, L"C:\\Windows\\System32\\x.dll");

  // None of these lies in a drive: "drive_cx" only begins like a drive folder, "registry.db" is
  // beside the drives, and the path with ".." would leave the tree.
  win = L"unchanged";
  EXPECT_FALSE(HostToWindowsPath(root.Path() + "/drive_cx/y", win));
  EXPECT_FALSE(HostToWindowsPath(root.Path() + "/registry.db", win));
  EXPECT_FALSE(HostToWindowsPath("/usr/lib/x.so", win));
  EXPECT_FALSE(HostToWindowsPath(root.Path() + "/drive_c/../../x", win));
  EXPECT_EQ(win, L"unchanged");
}

TEST(Root, ComesFromTheVariableOnEachCallWithAFallbackWhenUnset) {
  lmn45::testing::TempRoot root;
  EXPECT_EQ(Root(), root.Path());
  EXPECT_EQ(DriveFolder(L'C'), root.Path() + "/drive_c");
  // The copy is what the last line of the test sets the variable back to.
  std::string saved = root.Path();
  setenv("LMN45_ROOT", (saved + "//").c_str(), 1);
  EXPECT_EQ(Root(), saved) << "trailing slashes fall away";

  const char* home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate the pointers that getenv
  // returned.
  std::string savedHome = home ? home : "";
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string savedXdg = xdg ? xdg : "";
  // With LMN45_ROOT gone the fallbacks show in their order: XDG_DATA_HOME first, then .local/share
  // below HOME.
  unsetenv("LMN45_ROOT");
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(Root(), "/srv/data/lmn45");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/user", 1);
  EXPECT_EQ(Root(), "/home/user/.local/share/lmn45");
  // XDG_DATA_HOME is already unset here, so only an earlier value needs setting; HOME holds the
  // test's value and must be unset if it had none.
  if (xdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (home) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
  // The variable names the temporary root again before that object goes out of scope.
  setenv("LMN45_ROOT", saved.c_str(), 1);
}

}  // namespace
