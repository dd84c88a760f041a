/*
 * Checks the default version answer, the record sizes that are accepted or refused, and the length
 * rule of the folder call; no test here sets another version, so the defaults apply.
 */
#include <gtest/gtest.h>

#include "platform/system/SystemFolders.h"
#include "platform/system/SystemVersion.h"

namespace {

TEST(SystemVersionTest, ACurrentWindowsOfTheNtPlatform) {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwBuildNumber, 19045u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.szCSDVersion[0], L'\0');

  OSVERSIONINFOEXW extended{};
  extended.dwOSVersionInfoSize = sizeof extended;
  // A nonzero value put in beforehand shows that the call clears the extended fields and does not
  // merely leave them alone.
  extended.wServicePackMajor = 9;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
  EXPECT_EQ(extended.dwOSVersionInfoSize, sizeof extended);
  EXPECT_EQ(extended.dwMajorVersion, 10u);
  EXPECT_EQ(extended.wServicePackMajor, 0);
  EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

  // Zero, one byte short of the plain record and four bytes past the extended one: only an exact
  // size is accepted.
  for (DWORD size : {0u, static_cast<DWORD>(sizeof info - 1), static_cast<DWORD>(sizeof extended + 4)}) {
    OSVERSIONINFOEXW wrong{};
    wrong.dwOSVersionInfoSize = size;
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&wrong))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
}

}  // namespace

namespace {

TEST(SystemFoldersTest, TheWow64FolderAndItsSizeRule) {
  wchar_t buffer[260] = {L'x'};
  EXPECT_EQ(GetSystemWow64DirectoryW(buffer, 260), 19u);
  EXPECT_STREQ(buffer, L"C:\\Windows\\SysWOW64");
  // Nineteen characters hold the path but not its terminator, so 20 is asked for and the x stays.
  wchar_t small[19] = {L'x', 0};
  EXPECT_EQ(GetSystemWow64DirectoryW(small, 19), 20u);
  EXPECT_EQ(small[0], L'x');
  EXPECT_EQ(GetSystemWow64DirectoryW(nullptr, 0), 20u);
}

}  // namespace
