// The groups of a token and the membership test, for the three kinds of user the panels tell
// apart: the elevated administrator, the administrator whose group UAC left deny-only, and a
// plain user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/security/TokenGroups.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::security::TokenIdentity;

// One kind of user with the result expected for the Administrators group: its attributes in the
// token's list and the answer of the membership test. The two are separate because a deny-only
// group is listed and still gives no membership.
struct IdentityCase {
  const char* label;
  TokenIdentity identity;
  const char* administratorsFile;  // null: no file
  // Wider than the DWORD attributes, so -1 cannot be mistaken for a real value.
  long long administratorsAttributes;  // -1: not among the groups
  BOOL member;
};

class TokenGroupsCases : public ::testing::TestWithParam<IdentityCase> {
 protected:
  // m_root exists before SetUp runs, so the administrators file lands under the temporary root.
  // The identity must be set before the test opens a token, as it applies to tokens opened
  // afterwards.
  void SetUp() override {
    if (const char* text = GetParam().administratorsFile) {
      std::filesystem::create_directories(m_root.Path() + "/security");
      std::ofstream(lmn45::security::AdministratorGroupsFile()) << text;
    }
    lmn45::security::SetTokenIdentityForTesting(GetParam().identity);
  }
  // The identity is shared by the whole process and would otherwise carry over into later tests.
  void TearDown() override { lmn45::security::SetTokenIdentityForTesting(std::nullopt); }

  lmn45::testing::TempRoot m_root;
};

std::vector<BYTE> Administrators() {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// Looks at the same group in two ways, through the list from GetTokenInformation and through
// CheckTokenMembership, so that the two cannot drift apart unnoticed.
TEST_P(TokenGroupsCases, AdministratorsGroupAndMembership) {
  const IdentityCase& c = GetParam();
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  // The call without a buffer must fail and report the size needed for the second.
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
  std::vector<BYTE> administrators = Administrators();
  long long attributes = -1;
  bool everyone = false;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, administrators.data())) attributes = groups->Groups[i].Attributes;
    everyone = everyone || lmn45::security::SidText(groups->Groups[i].Sid) == L"S-1-1-0";
  }
  EXPECT_TRUE(everyone);
  EXPECT_EQ(attributes, c.administratorsAttributes);

  // -1 is neither TRUE nor FALSE, so the comparison passes only if the call wrote a result. The
  // null token and the opened one must give the same answer, hence the reset between them.
  BOOL member = -1;
  ASSERT_TRUE(CheckTokenMembership(nullptr, administrators.data(), &member));
  EXPECT_EQ(member, c.member);
  member = -1;
  ASSERT_TRUE(CheckTokenMembership(token, administrators.data(), &member));
  EXPECT_EQ(member, c.member);
  CloseHandle(token);
}

constexpr long long kEnabledOwner =
    SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER;

// The file texts cover the forms a line can take: a number, a comment followed by a number with
// blanks around it, and a name. 4242 matches through the primary group alone, and "root" relies on
// the host giving that name gid 0. With "28" the file exists but names no group of the user, which
// must end like having no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenGroupsCases,
    ::testing::Values(IdentityCase{"root", {0, 0, {}}, nullptr, kEnabledOwner, TRUE},
                      IdentityCase{"namedGroupByNumber", {1000, 1000, {27}}, "27\n", SE_GROUP_USE_FOR_DENY_ONLY, FALSE},
                      IdentityCase{"namedPrimaryGroup", {1000, 4242, {}}, "# admins\n 4242 \n", SE_GROUP_USE_FOR_DENY_ONLY, FALSE},
                      IdentityCase{"namedGroupByName", {1000, 1000, {0}}, "root\n", SE_GROUP_USE_FOR_DENY_ONLY, FALSE},
                      IdentityCase{"notNamed", {1000, 1000, {27}}, "28\n", -1, FALSE},
                      IdentityCase{"noFile", {1000, 1000, {27}}, nullptr, -1, FALSE}),
    [](const auto& info) { return std::string(info.param.label); });

// The token's own user counts as a member although it is not in the group list; uid 1001 shows
// that another user of the same form does not.
TEST(TokenGroupsTest, MembershipOfTheUserAndBadArguments) {
  lmn45::testing::TempRoot root;
  lmn45::security::SetTokenIdentityForTesting(TokenIdentity{1000, 1000, {}});
  std::vector<BYTE> user = lmn45::security::UserSid(1000);
  BOOL member = FALSE;
  EXPECT_TRUE(CheckTokenMembership(nullptr, user.data(), &member));
  EXPECT_TRUE(member);
  std::vector<BYTE> other = lmn45::security::UserSid(1001);
  EXPECT_TRUE(CheckTokenMembership(nullptr, other.data(), &member));
  EXPECT_FALSE(member);
  // A null SID and a null result are each refused, with the other argument valid.
  EXPECT_FALSE(CheckTokenMembership(nullptr, nullptr, &member));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CheckTokenMembership(nullptr, user.data(), nullptr));
  lmn45::security::SetTokenIdentityForTesting(std::nullopt);
}

}  // namespace
