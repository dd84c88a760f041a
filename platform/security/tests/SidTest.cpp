/*
 * Checks SIDs in their three forms: binary, string and host user or group id. Most tests turn a
 * binary SID into text with TextOf and compare that, so a failure shows a readable SID. The others
 * feed in short buffers, malformed strings and damaged SIDs and check the error code too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/LocalMemory.h"
#include "platform/security/Sid.h"

namespace {

using lmn45::security::SidBytes;

// A failed conversion returns the error number as text, so it appears in the message of the
// comparison that fails. The string is allocated by the conversion, so it is copied and then
// released with LocalFree.
std::wstring TextOf(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"<failed " + std::to_wstring(GetLastError()) + L">";
  std::wstring result(text);
  LocalFree(text);
  return result;
}

struct KnownCase {
  WELL_KNOWN_SID_TYPE type;
  const wchar_t* text;
};

TEST(SidTest, WellKnownSidsHaveTheirStrings) {
  const KnownCase cases[] = {
      {WinWorldSid, L"S-1-1-0"},
      {WinInteractiveSid, L"S-1-5-4"},
      {WinAuthenticatedUserSid, L"S-1-5-11"},
      {WinLocalSystemSid, L"S-1-5-18"},
      {WinLocalServiceSid, L"S-1-5-19"},
      {WinNetworkServiceSid, L"S-1-5-20"},
      {WinBuiltinAdministratorsSid, L"S-1-5-32-544"},
      {WinBuiltinUsersSid, L"S-1-5-32-545"},
  };
  for (const KnownCase& c : cases) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    // size goes in as the capacity and comes back as the bytes used, which must agree with
    // GetLengthSid.
    DWORD size = sizeof buffer;
    ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, buffer, &size)) << c.text;
    EXPECT_EQ(size, GetLengthSid(buffer)) << c.text;
    EXPECT_EQ(TextOf(buffer), c.text);
  }
}

TEST(SidTest, WellKnownSidReportsTheSizeItNeeds) {
  BYTE small[8];
  DWORD size = sizeof small;
  EXPECT_FALSE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A SID takes 8 bytes plus 4 for each sub-authority; S-1-5-32-544 has two, hence 16.
  EXPECT_EQ(size, 16u);
}

// Host ids map to S-1-5-21-0-0-x-id, where x is 0 for a user and 1 for a group, so user 100 and
// group 100 stay distinct. Uid 0 becomes S-1-5-18 and maps back to 0, while a group SID yields no
// uid.
TEST(SidTest, HostUsersAndGroups) {
  struct Case {
    SidBytes sid;
    const wchar_t* text;
  };
  const Case cases[] = {
      {lmn45::security::UserSid(0), L"S-1-5-18"},
      {lmn45::security::UserSid(1000), L"S-1-5-21-0-0-0-1000"},
      {lmn45::security::UserSid(65534), L"S-1-5-21-0-0-0-65534"},
      {lmn45::security::GroupSid(1000, 100), L"S-1-5-21-0-0-1-100"},
      {lmn45::security::GroupSid(0, 0), L"S-1-5-18"},
  };
  for (const Case& c : cases) {
    SidBytes copy = c.sid;
    EXPECT_EQ(TextOf(copy.data()), c.text);
  }
  SidBytes user = lmn45::security::UserSid(1000);
  EXPECT_EQ(lmn45::security::UidOfSid(user.data()), std::optional<uid_t>(1000));
  SidBytes system = lmn45::security::UserSid(0);
  EXPECT_EQ(lmn45::security::UidOfSid(system.data()), std::optional<uid_t>(0));
  SidBytes group = lmn45::security::GroupSid(1000, 100);
  EXPECT_EQ(lmn45::security::UidOfSid(group.data()), std::nullopt);
}

TEST(SidTest, StringsRoundTrip) {
  // The edges of the format: the largest sub-authority, the maximum of 15 sub-authorities, none at
  // all, and an authority above 32 bits, which is written in hex.
  const wchar_t* texts[] = {L"S-1-0-0", L"S-1-5-21-0-0-0-1000", L"S-1-5-32-544", L"S-1-0x123456789ABC-7",
                            L"S-1-5-21-4294967295-1-2-3-4-5-6-7-8-9-10-11-12-13", L"S-1-16"};
  for (const wchar_t* text : texts) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(text, &sid)) << text;
    EXPECT_TRUE(IsValidSid(sid));
    EXPECT_EQ(TextOf(sid), text);
    LocalFree(sid);
  }
}

TEST(SidTest, MalformedStringsAreRefused) {
  // Among these, 4294967296 is one more than 32 bits hold, 0x1000000000000 one more than the 48
  // bits of an authority, and the longest string has 16 sub-authorities.
  const wchar_t* texts[] = {L"", L"S-", L"S-1", L"S-1-", L"S-2-5", L"X-1-5", L"S-1-5-", L"S-1-5--1",
                            L"S-1-5-4294967296", L"S-1-0x1000000000000", L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16",
                            L"S-1-5-21 ", L"S-1-5-abc"};
  for (const wchar_t* text : texts) {
    PSID sid = nullptr;
    // Clears the code left by the previous string, so each one must set the error itself.
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSidToSidW(text, &sid)) << text;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID)) << text;
  }
}

TEST(SidTest, AllocatedSidsCompareAndCopy) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins));
  EXPECT_EQ(TextOf(admins), L"S-1-5-32-544");
  SidBytes known = lmn45::security::WellKnownSid(WinBuiltinAdministratorsSid);
  EXPECT_TRUE(EqualSid(admins, known.data()));
  SidBytes users = lmn45::security::WellKnownSid(WinBuiltinUsersSid);
  EXPECT_FALSE(EqualSid(admins, users.data()));

  BYTE copy[16];
  // The SID needs 16 bytes, so 15 is short by just one.
  EXPECT_FALSE(CopySid(15, copy, admins));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(CopySid(sizeof copy, copy, admins));
  EXPECT_TRUE(EqualSid(copy, admins));
  EXPECT_EQ(FreeSid(admins), nullptr);

  PSID none = nullptr;
  // The count must lie in 1 to 8; 0 and 9 are the nearest values outside.
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 0, 0, 0, 0, 0, 0, 0, 0, 0, &none));
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SidTest, InvalidSidsAreNamedSo) {
  // Complete but for its revision of 2; the second SID has the right revision but claims 16
  // sub-authorities, one above the limit.
  BYTE badRevision[12] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  BYTE tooMany[8] = {1, 16, 0, 0, 0, 0, 0, 5};
  for (BYTE* sid : {badRevision, tooMany}) {
    EXPECT_FALSE(IsValidSid(sid));
    EXPECT_EQ(GetLengthSid(sid), 0u);
    LPWSTR text = nullptr;
    EXPECT_FALSE(ConvertSidToStringSidW(sid, &text));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
  }
  EXPECT_FALSE(IsValidSid(nullptr));
}

}  // namespace
