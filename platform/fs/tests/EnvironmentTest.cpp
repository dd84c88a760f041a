/*
 * Pins down how the Windows environment calls behave: returned sizes and last-error codes, names
 * compared without case, a Windows search path kept apart from the host's PATH, and the expansion
 * of %name% texts. The fixture gives each test an EnvironmentSnapshot of its own, and the tests
 * mix the Windows calls with GetEnvironmentValue and HostEnvironmentBlock to see one variable from
 * several sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/base/WinError.h"
#include "platform/fs/Environment.h"

namespace {

using lmn45::platform::fs::EnvironmentSnapshot;
using lmn45::platform::fs::GetEnvironmentValue;

class Environment : public ::testing::Test {
 protected:
  EnvironmentSnapshot m_snapshot;
};

TEST_F(Environment, ReturnValuesFollowTheWindowsContract) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"Kestrelon2010", L"true"));
  wchar_t buffer[16] = L"xxxxxxxxxxxxxxx";
  // "true" has four characters, so a buffer of 4 has no place for the terminator: the answer is 5.
  // With 5 the value fits and the answer is 4, the terminator no longer counted.
  EXPECT_EQ(GetEnvironmentVariableW(L"Kestrelon2010", buffer, 4), 5u) << "needed size with terminator";
  EXPECT_STREQ(buffer, L"xxxxxxxxxxxxxxx") << "a short buffer is left alone";
  EXPECT_EQ(GetEnvironmentVariableW(L"Kestrelon2010", buffer, 5), 4u);
  EXPECT_STREQ(buffer, L"true");
  EXPECT_EQ(GetEnvironmentVariableW(L"Kestrelon2010", nullptr, 0), 5u);

  // Cleared first, so that the code read afterwards can only come from the call under test.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(L"Kestrelon2010_ZELFWUpdater", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  // An empty value exists: it needs one character, the terminator.
  ASSERT_TRUE(SetEnvironmentVariableW(L"EmptyMarker", L""));
  EXPECT_EQ(GetEnvironmentVariableW(L"EmptyMarker", nullptr, 0), 1u);
  // Zero characters is also the answer for a missing variable; only the last error tells them
  // apart. Starting from 99 shows that the call sets ERROR_SUCCESS itself.
  SetLastError(99);
  EXPECT_EQ(GetEnvironmentVariableW(L"EmptyMarker", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(Environment, NamesCompareWithoutCaseAndNullRemoves) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"Kestrelon2010", L"true"));
  // Another spelling must replace the value, not add a second variable; a third spelling then
  // reads it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"KESTRELON2010", L"again"));
  EXPECT_EQ(GetEnvironmentValue(L"kestrelon2010"), L"again");
  ASSERT_TRUE(SetEnvironmentVariableW(L"kestrelon2010", nullptr));
  EXPECT_FALSE(GetEnvironmentValue(L"Kestrelon2010"));
  EXPECT_TRUE(SetEnvironmentVariableW(L"NeverSet", nullptr)) << "removing a missing variable succeeds";

  // No name, an empty name, and a name holding "=", the character that parts name from value in an
  // environment entry.
  for (const wchar_t* bad : {static_cast<const wchar_t*>(nullptr), L"", L"A=B"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, L"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(Environment, PathIsAWindowsSearchPathNotTheHostOne) {
  auto path = GetEnvironmentValue(L"PATH");
  ASSERT_TRUE(path);
  EXPECT_EQ(GetEnvironmentValue(L"Path"), path);
  const char* hostPath = std::getenv("PATH");
  // A host variable spelled "Path" could supply the value instead, so the default is expected only
  // without one.
  if (hostPath && !std::getenv("Path")) {
    EXPECT_EQ(*path, lmn45::platform::fs::kDefaultPath);
  }
  ASSERT_TRUE(SetEnvironmentVariableW(L"Path", (L"C:\\Program Files\\Common Files\\Kestrelon\\;" + *path).c_str()));

  // The block must carry both spellings as separate entries: "Path=" with the Windows search path
  // and "PATH=" with the host's own.
  auto block = lmn45::platform::fs::HostEnvironmentBlock();
  auto has = [&](const std::string& entry) { return std::find(block.begin(), block.end(), entry) != block.end(); };
  EXPECT_TRUE(has("Path=C:\\Program Files\\Common Files\\Kestrelon\\;" + std::string(path->begin(), path->end())));
  if (hostPath) {
    EXPECT_TRUE(has(std::string("PATH=") + hostPath)) << "a child still finds its programs";
  }
}

TEST_F(Environment, ExpandReplacesDefinedVariablesOnly) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"DeviceFolder", L"LMN45"));
  wchar_t out[128];
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"%SystemRoot%\\twain_32\\%DEVICEFOLDER%\\", L"C:\\Windows\\twain_32\\LMN45\\"},
      {L"%NotDefinedAnywhere%\\x", L"%NotDefinedAnywhere%\\x"},
      {L"100% sure", L"100% sure"},
      {L"50%%DeviceFolder%", L"50%LMN45"},
      {L"%%", L"%%"},
  };
  // In "50%%DeviceFolder%" the first percent sign encloses no name and stays as text, while the
  // second opens the variable, giving "50%LMN45". That is 8 characters, so the call answers 9.
  for (const auto& [in, expected] : cases) {
    DWORD needed = ExpandEnvironmentStringsW(in, out, 128);
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(needed, std::wcslen(expected) + 1);
  }
  wchar_t small[4] = L"abc";
  // "LMN45" needs 6 places with its terminator; 4 are too few, and the buffer keeps "abc".
  EXPECT_EQ(ExpandEnvironmentStringsW(L"%DeviceFolder%", small, 4), 6u);
  EXPECT_STREQ(small, L"abc");
}

}  // namespace
