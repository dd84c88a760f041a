/*
 * Builds the shared descriptor for named objects and judges whether a given descriptor opens an
 * object to every local user. The descriptor is assembled in absolute form from SIDs and a list
 * held in local variables, then flattened into one block that can outlive them. The judgement
 * reads the access list entry by entry and stops at the first one that decides it.
 */
#include "platform/security/NamedObjectSecurity.h"

#include <vector>

#include "platform/security/Token.h"

namespace lmn45::security {
namespace {

bool NamesEveryLocalUser(PSID sid) {
  for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid, WinInteractiveSid}) {
    SidBytes known = WellKnownSid(type);
    if (EqualSid(sid, known.data())) return true;
  }
  return false;
}

std::vector<BYTE> MakeConventionDescriptor() {
  SidBytes user = TokenUserSid();
  SidBytes group = TokenPrimaryGroupSid();
  std::vector<SidBytes> allowed{user, WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid),
                                WellKnownSid(WinAuthenticatedUserSid)};
  DWORD aclLength = sizeof(ACL);
  // The sum is exact: the entries added below fill the list to its last byte. Another SID must go
  // into the vector, so that it is counted here too.
  for (SidBytes& sid : allowed) aclLength += AceLength(sid.data());
  std::vector<BYTE> aclBytes(aclLength);
  auto* acl = reinterpret_cast<PACL>(aclBytes.data());
  InitializeAcl(acl, aclLength, ACL_REVISION);
  for (SidBytes& sid : allowed) AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid.data());
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&absolute, user.data(), FALSE);
  SetSecurityDescriptorGroup(&absolute, group.data(), FALSE);
  SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE);
  DWORD length = 0;
  // This call has no buffer and only reports the needed length; the second one writes the
  // descriptor.
  MakeSelfRelativeSD(&absolute, nullptr, &length);
  std::vector<BYTE> bytes(length);
  MakeSelfRelativeSD(&absolute, bytes.data(), &length);
  return bytes;
}

}  // namespace

PSECURITY_DESCRIPTOR NamedObjectSecurityDescriptor() {
  // Initialised once, even with concurrent first calls. The vector is never deleted, so the
  // pointer stays valid during static destruction as well.
  static std::vector<BYTE>* bytes = new std::vector<BYTE>(MakeConventionDescriptor());
  return bytes->data();
}

bool OpensToEveryLocalUser(const SECURITY_ATTRIBUTES* attributes) {
  if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr ||
      !IsValidSecurityDescriptor(attributes->lpSecurityDescriptor))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // An absent list counts as closed, unlike a list that is present but null.
  if (!GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) || !present)
    return false;
  if (dacl == nullptr) return true;  // a null list grants everyone everything
  // Only allowed entries can open the object; their masks are not examined, and denied entries are
  // passed over.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    LPVOID ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // An inherit-only entry applies to children and not to the object itself, so it doesn't count.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && !(header->AceFlags & INHERIT_ONLY_ACE) &&
        NamesEveryLocalUser(SidOfAce(ace)))
      return true;
  }
  return false;
}

}  // namespace lmn45::security
