/*
 * Checks how security descriptors are built, packed, stored, read back and judged.
 * LaunchPermission builds an absolute descriptor through the API, and kLaunchPermissionBytes holds
 * the same descriptor as hand-written self-relative bytes; the first test proves the two equal.
 * The later tests then use either form: the bytes go through the registry or get damaged one at a
 * time, and the built object supplies input for misuse. The last two tests turn to the access
 * lists of named objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/LocalMemory.h"
#include "platform/registry/Registry.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::security::SidBytes;

// The descriptor that a registering service stores as LaunchPermission: owner and group the
// registering user, a list allowing COM execute (1) to SYSTEM, administrators and
// authenticated users; built with the calls such code makes.
class LaunchPermission {
 public:
  // The absolute descriptor only points at the owner, the group and the list, so the SIDs and
  // m_acl are members that live as long as it does. Each step runs only if the ones before it
  // succeeded, and ok tells the test the outcome.
  LaunchPermission(SidBytes owner, SidBytes group) : m_owner(std::move(owner)), m_group(std::move(group)) {
    m_allowed = {lmn45::security::WellKnownSid(WinLocalSystemSid),
                 lmn45::security::WellKnownSid(WinBuiltinAdministratorsSid),
                 lmn45::security::WellKnownSid(WinAuthenticatedUserSid)};
    DWORD aclLength = sizeof(ACL);
    // ACCESS_ALLOWED_ACE already counts the first DWORD of its SID, so that is taken off before
    // the full SID length is added. With SIDs of 12, 16 and 12 bytes the entries take 20, 24 and
    // 20, and with the 8-byte ACL header the list is 72 bytes (0x48).
    for (SidBytes& sid : m_allowed) aclLength += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid.data());
    m_acl.resize(aclLength);
    ok = InitializeAcl(Acl(), aclLength, ACL_REVISION);
    for (SidBytes& sid : m_allowed) ok = ok && AddAccessAllowedAce(Acl(), ACL_REVISION, 1, sid.data());
    ok = ok && InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorOwner(&absolute, m_owner.data(), FALSE) &&
         SetSecurityDescriptorGroup(&absolute, m_group.data(), FALSE) &&
         SetSecurityDescriptorDacl(&absolute, TRUE, Acl(), FALSE);
  }

  PACL Acl() { return reinterpret_cast<PACL>(m_acl.data()); }

  // Asks twice, as callers of MakeSelfRelativeSD do: the call without a buffer must fail and
  // report the size, and the second fills a buffer of just that size. The result is a single block
  // without pointers, which can be stored or copied.
  std::vector<BYTE> SelfRelative() {
    DWORD length = 0;
    EXPECT_FALSE(MakeSelfRelativeSD(&absolute, nullptr, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> bytes(length);
    EXPECT_TRUE(MakeSelfRelativeSD(&absolute, bytes.data(), &length));
    EXPECT_EQ(length, bytes.size());
    return bytes;
  }

  bool ok = false;
  // Public because the tests pass its address to the API; it is valid only while this object
  // lives.
  SECURITY_DESCRIPTOR absolute;

 private:
  SidBytes m_owner, m_group;
  std::vector<SidBytes> m_allowed;
  std::vector<BYTE> m_acl;
};

// The stored bytes, written out field by field.
const std::vector<BYTE> kLaunchPermissionBytes = {
    // header: revision 1, control SE_SELF_RELATIVE | SE_DACL_PRESENT, owner 0x5C, group 0x78,
    // no system list, discretionary list at 0x14
    0x01, 0x00, 0x04, 0x80, 0x5C, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x14, 0x00, 0x00, 0x00,
    // list: revision 2, size 0x48, three entries
    0x02, 0x00, 0x48, 0x00, 0x03, 0x00, 0x00, 0x00,
    // allowed, mask 1, S-1-5-18
    0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
    0x12, 0x00, 0x00, 0x00,
    // allowed, mask 1, S-1-5-32-544
    0x00, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
    0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,
    // allowed, mask 1, S-1-5-11
    0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
    0x0B, 0x00, 0x00, 0x00,
    // owner S-1-5-21-0-0-0-1000
    0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,
    // group S-1-5-21-0-0-1-100
    0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00};

// Compares every byte, so the order of the parts counts as well as their content: 20 bytes of
// header, 72 of list, 28 of owner and 28 of group, 148 in all. The owner therefore starts at 92
// (0x5C) and the group at 120 (0x78).
TEST(DescriptorTest, SelfRelativeBytesOfTheLaunchPermission) {
  LaunchPermission permission(lmn45::security::UserSid(1000), lmn45::security::GroupSid(1000, 100));
  ASSERT_TRUE(permission.ok);
  EXPECT_TRUE(IsValidSecurityDescriptor(&permission.absolute));
  std::vector<BYTE> bytes = permission.SelfRelative();
  EXPECT_EQ(bytes, kLaunchPermissionBytes);
  EXPECT_EQ(GetSecurityDescriptorLength(bytes.data()), kLaunchPermissionBytes.size());
}

// Sends the bytes through a registry value under a temporary root and takes them apart with the
// reading calls, so writing and reading are tested independently of LaunchPermission.
TEST(DescriptorTest, StoredBytesReadBack) {
  lmn45::testing::TempRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"AppID\\{5E5F227A-CC79-4EA6-A6B1-CA1D856BF241}", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"LaunchPermission", 0, REG_BINARY, kLaunchPermissionBytes.data(),
                           static_cast<DWORD>(kLaunchPermissionBytes.size())),
            ERROR_SUCCESS);
  std::vector<BYTE> stored(512);
  // size goes in as the capacity of the buffer and comes back as the length of the value, to which
  // stored is then cut.
  DWORD type = 0, size = static_cast<DWORD>(stored.size());
  ASSERT_EQ(RegQueryValueExW(key, L"LaunchPermission", nullptr, &type, stored.data(), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  stored.resize(size);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

  // The owner, group, list and entries fetched below point into stored, so it must not be resized
  // from here on.
  PSECURITY_DESCRIPTOR descriptor = stored.data();
  ASSERT_TRUE(IsValidSecurityDescriptor(descriptor));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_EQ(control, SE_SELF_RELATIVE | SE_DACL_PRESENT);
  PSID owner = nullptr, group = nullptr;
  // Starts as TRUE so that the FALSE expected below must have been written by the call.
  BOOL defaulted = TRUE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  EXPECT_EQ(lmn45::security::SidText(owner), L"S-1-5-21-0-0-0-1000");
  EXPECT_FALSE(defaulted);
  ASSERT_TRUE(GetSecurityDescriptorGroup(descriptor, &group, &defaulted));
  EXPECT_EQ(lmn45::security::SidText(group), L"S-1-5-21-0-0-1-100");
  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 3);
  const wchar_t* expected[] = {L"S-1-5-18", L"S-1-5-32-544", L"S-1-5-11"};
  for (DWORD i = 0; i < 3; ++i) {
    LPVOID ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, 1u);
    EXPECT_EQ(lmn45::security::SidText(lmn45::security::SidOfAce(ace)), expected[i]);
  }
  // Indexes count from 0, so with three entries 3 is the first one past the end.
  LPVOID past = nullptr;
  EXPECT_FALSE(GetAce(dacl, 3, &past));
}

// Each refusal is checked together with its error code, since callers tell the cases apart by
// GetLastError.
TEST(DescriptorTest, MisuseIsRefusedWithTheWindowsCodes) {
  LaunchPermission permission(lmn45::security::UserSid(1000), lmn45::security::GroupSid(1000, 100));
  std::vector<BYTE> bytes = permission.SelfRelative();
  DWORD length = 1024;
  std::vector<BYTE> again(length);
  // The buffer of 1024 bytes is ample, so the refusal comes from the input, which is self-relative
  // already.
  EXPECT_FALSE(MakeSelfRelativeSD(bytes.data(), again.data(), &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DESCRIPTOR_FORMAT));
  SidBytes sid = lmn45::security::UserSid(7);
  // A self-relative descriptor stores offsets to parts within its own block, so an owner held
  // elsewhere cannot be set in it.
  EXPECT_FALSE(SetSecurityDescriptorOwner(bytes.data(), sid.data(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));

  SECURITY_DESCRIPTOR descriptor;
  EXPECT_FALSE(InitializeSecurityDescriptor(&descriptor, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));

  // A list with room for one entry refuses a second.
  SidBytes world = lmn45::security::WellKnownSid(WinWorldSid);
  // Room for the 8-byte header and one entry of 20 bytes: 8 for its header and mask, 12 for the
  // SID of Everyone. The first add fills the list exactly; the refused second must leave AceCount
  // at 1.
  std::vector<BYTE> aclBytes(sizeof(ACL) + lmn45::security::AceLength(world.data()));
  auto* acl = reinterpret_cast<PACL>(aclBytes.data());
  ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(aclBytes.size()), ACL_REVISION));
  EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, world.data()));
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, world.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
  EXPECT_EQ(acl->AceCount, 1);
  // The first byte is the SID revision, and 3 is not the valid 1. The list of 64 bytes has plenty
  // of room, so only the SID can be the reason for the refusal.
  BYTE badSid[8] = {3, 0, 0, 0, 0, 0, 0, 1};
  std::vector<BYTE> roomy(64);
  auto* second = reinterpret_cast<PACL>(roomy.data());
  ASSERT_TRUE(InitializeAcl(second, 64, ACL_REVISION));
  EXPECT_FALSE(AddAccessAllowedAce(second, ACL_REVISION, 1, badSid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
  // 4 bytes cannot hold even the ACL header, while 62 is large enough but not a multiple of 4; the
  // two have different error codes.
  EXPECT_FALSE(InitializeAcl(second, 4, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(InitializeAcl(second, 62, ACL_REVISION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Breaks one byte at a time in a fresh copy of the good bytes, so each case shows that this single
// field is checked.
TEST(DescriptorTest, DamagedDescriptorsAreInvalid) {
  LaunchPermission permission(lmn45::security::UserSid(1000), lmn45::security::GroupSid(1000, 100));
  struct Damage {
    const char* what;
    size_t offset;
    BYTE value;
  };
  // The offsets follow from the layout: the list starts at 0x14 with its size at 0x16, and the
  // first entry at 0x1C has its size at 0x1E and its SID at 0x24. The values are just wrong
  // enough: a list size of 0x20 is below the real 0x48, an entry size of 0x60 is above it, and 40
  // sub-authorities exceed the limit of 15.
  const Damage damages[] = {
      {"descriptor revision", 0, 2},
      {"list revision", 0x14, 9},
      {"list size below its entries", 0x16, 0x20},
      {"entry size past the list", 0x1E, 0x60},
      {"SID revision of an entry", 0x24, 7},
      {"owner SID revision", 0x5C, 0},
      {"group sub-authority count", 0x79, 40},
  };
  for (const Damage& damage : damages) {
    std::vector<BYTE> bytes = kLaunchPermissionBytes;
    bytes[damage.offset] = damage.value;
    EXPECT_FALSE(IsValidSecurityDescriptor(bytes.data())) << damage.what;
  }
  // The control case: the unchanged bytes pass, so the failures above come from the damage.
  std::vector<BYTE> intact = kLaunchPermissionBytes;
  EXPECT_TRUE(IsValidSecurityDescriptor(intact.data()));
}

TEST(DescriptorTest, WhichDescriptorsOpenAnObjectToEveryLocalUser) {
  // Packs a list that grants GENERIC_ALL to the given SIDs into storage. The list and the absolute
  // descriptor are locals that end with the call, so the self-relative copy is what makes the
  // returned pointer usable; it stays valid as long as the caller keeps storage unchanged.
  auto descriptorWith = [](std::vector<SidBytes> sids, std::vector<BYTE>& storage) {
    DWORD length = sizeof(ACL);
    for (SidBytes& sid : sids) length += lmn45::security::AceLength(sid.data());
    std::vector<BYTE> acl(length);
    InitializeAcl(reinterpret_cast<PACL>(acl.data()), length, ACL_REVISION);
    for (SidBytes& sid : sids) AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, GENERIC_ALL, sid.data());
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&absolute, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, nullptr, &size);
    storage.resize(size);
    MakeSelfRelativeSD(&absolute, storage.data(), &size);
    return static_cast<PSECURITY_DESCRIPTOR>(storage.data());
  };
  std::vector<BYTE> userOnly, world, users, authenticated;
  // These two differ in one flag: nullList has a list that is present but null, which grants
  // everyone access, while noList has none set. They must give opposite answers.
  SECURITY_DESCRIPTOR nullList, noList;
  InitializeSecurityDescriptor(&nullList, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&nullList, TRUE, nullptr, FALSE);
  InitializeSecurityDescriptor(&noList, SECURITY_DESCRIPTOR_REVISION);
  struct Case {
    const char* what;
    PSECURITY_DESCRIPTOR descriptor;
    bool everyone;
  };
  // Each call of descriptorWith has its own storage vector, because all the descriptors are used
  // together in the loop below.
  const Case cases[] = {
      {"no descriptor", nullptr, false},
      {"no list", &noList, false},
      {"a null list", &nullList, true},
      {"the named-object convention", lmn45::security::NamedObjectSecurityDescriptor(), true},
      {"the creating user only", descriptorWith({lmn45::security::UserSid(1000)}, userOnly), false},
      {"everyone", descriptorWith({lmn45::security::WellKnownSid(WinWorldSid)}, world), true},
      {"users", descriptorWith({lmn45::security::WellKnownSid(WinBuiltinUsersSid)}, users), true},
      {"SYSTEM and authenticated users",
       descriptorWith({lmn45::security::WellKnownSid(WinLocalSystemSid),
                       lmn45::security::WellKnownSid(WinAuthenticatedUserSid)},
                      authenticated),
       true},
  };
  for (const Case& c : cases) {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), c.descriptor, TRUE};
    EXPECT_EQ(lmn45::security::OpensToEveryLocalUser(&attributes), c.everyone) << c.what;
  }
  // Null attributes count the same as attributes without a descriptor: not open to everyone.
  EXPECT_FALSE(lmn45::security::OpensToEveryLocalUser(nullptr));
}

// Compares the entries as an ordered list, so a changed order fails as well as a missing or an
// extra SID. The expected creator comes from the effective uid, so the test does not depend on who
// runs it.
TEST(DescriptorTest, TheConventionNamesTheCreatorAndTheThreeGroups) {
  PSECURITY_DESCRIPTOR descriptor = lmn45::security::NamedObjectSecurityDescriptor();
  ASSERT_TRUE(IsValidSecurityDescriptor(descriptor));
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  EXPECT_EQ(lmn45::security::SidText(owner), lmn45::security::SidText(lmn45::security::UserSid(geteuid()).data()));
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // A list can be present and still null; both are checked before dacl is read.
  ASSERT_TRUE(present && dacl);
  std::vector<std::wstring> names;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    LPVOID ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask, GENERIC_ALL);
    names.push_back(lmn45::security::SidText(lmn45::security::SidOfAce(ace)));
  }
  // For uid 0 the creator's SID is S-1-5-18 too, so the expected list then names it twice.
  std::vector<std::wstring> expected{lmn45::security::SidText(lmn45::security::UserSid(geteuid()).data()), L"S-1-5-18",
                                     L"S-1-5-32-544", L"S-1-5-11"};
  EXPECT_EQ(names, expected);
}

}  // namespace
