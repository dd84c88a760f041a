// The groups of an access token and the membership test: TokenGroups of GetTokenInformation,
// CheckTokenMembership.
//
// A token's groups are: Everyone, the host's primary group and supplementary groups of its
// user (their group SIDs, platform/security/Sid.h), the built-in Users, Interactive and
// Authenticated Users, and the built-in Administrators:
//  - enabled for root (uid 0), which plays the elevated administrator;
//  - present but deny-only (SE_GROUP_USE_FOR_DENY_ONLY), as UAC leaves it in the filtered token
//    of an administrator who has not elevated, for a user who is a member of a host group that
//    the root names in $LMN45_ROOT/security/administrators (one group name or number a line);
//  - absent otherwise.
// Tests choose the identity a token stands for with SetTokenIdentityForTesting.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/security/Token.h"

#define SE_GROUP_MANDATORY 0x00000001u
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002u
#define SE_GROUP_ENABLED 0x00000004u
#define SE_GROUP_OWNER 0x00000008u
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010u

typedef BOOL* PBOOL;

typedef struct _TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;

// token: null for the calling thread's impersonation token, else the process token. *isMember
// is TRUE when sid is the token's user or one of its enabled groups (a deny-only group is no
// membership). FALSE with ERROR_INVALID_PARAMETER for an invalid SID or a null result.
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

namespace lmn45::security {

// Who a token stands for: a host user, its primary group and its supplementary groups.
struct TokenIdentity {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
};

struct TokenGroup {
  SidBytes sid;
  DWORD attributes;
};

// The identity of new process tokens: the one set for testing, else the process's effective
// user, group and supplementary groups.
TokenIdentity CurrentTokenIdentity();
// Process tokens opened from now on stand for identity (nothing: the process's own again).
void SetTokenIdentityForTesting(std::optional<TokenIdentity> identity);

// The groups of a token of identity, in the order above.
std::vector<TokenGroup> TokenGroupsOf(const TokenIdentity& identity);

// $LMN45_ROOT/security/administrators.
std::string AdministratorGroupsFile();

}  // namespace lmn45::security
