// Security identifiers in their Windows byte layout: revision 1, the count of sub-authorities,
// the 48-bit identifier authority (big-endian) and the 32-bit sub-authorities (little-endian,
// as this host stores them).
//
// Users and groups of the host: uid 0 is the local system account (S-1-5-18); every other user
// is S-1-5-21-0-0-0-<uid> (the SID that names the user's HKCU hive); a host group is
// S-1-5-21-0-0-1-<gid>, and the primary group of uid 0 is the local system account as well.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#ifndef ERROR_NONE_MAPPED
#define ERROR_NONE_MAPPED 1332L
#endif
#ifndef ERROR_INVALID_SID
#define ERROR_INVALID_SID 1337L
#endif

typedef void* PSID;

typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
} SID;

typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE (8 + 4 * SID_MAX_SUB_AUTHORITIES)

#define SECURITY_NULL_SID_AUTHORITY {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_LOCAL_SID_AUTHORITY {{0, 0, 0, 0, 0, 2}}
#define SECURITY_CREATOR_SID_AUTHORITY {{0, 0, 0, 0, 0, 3}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}

#define SECURITY_WORLD_RID 0x00000000u
#define SECURITY_INTERACTIVE_RID 0x00000004u
#define SECURITY_AUTHENTICATED_USER_RID 0x0000000Bu
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012u
#define SECURITY_LOCAL_SERVICE_RID 0x00000013u
#define SECURITY_NETWORK_SERVICE_RID 0x00000014u
#define SECURITY_NT_NON_UNIQUE 0x00000015u
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020u
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220u
#define DOMAIN_ALIAS_RID_USERS 0x00000221u

typedef enum {
  WinNullSid = 0,
  WinWorldSid = 1,
  WinInteractiveSid = 11,
  WinAuthenticatedUserSid = 17,
  WinLocalSystemSid = 22,
  WinLocalServiceSid = 23,
  WinNetworkServiceSid = 24,
  WinBuiltinDomainSid = 25,
  WinBuiltinAdministratorsSid = 26,
  WinBuiltinUsersSid = 27,
} WELL_KNOWN_SID_TYPE;

// A SID of count (1..8) sub-authorities, to be freed with FreeSid; FALSE with
// ERROR_INVALID_PARAMETER for a count outside 1..8 or a null output.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                              PSID* sid);
// Null on success.
PSID FreeSid(PSID sid);
// Revision 1 and at most 15 sub-authorities.
BOOL IsValidSid(PSID sid);
// The bytes of a valid SID (8 + 4 per sub-authority); 0 for an invalid one.
DWORD GetLengthSid(PSID sid);
BOOL EqualSid(PSID first, PSID second);
// FALSE with ERROR_INSUFFICIENT_BUFFER when length is below the SID's length.
BOOL CopySid(DWORD length, PSID destination, PSID source);
// The SIDs of the types above (a domain SID is not needed for them: ERROR_INVALID_PARAMETER
// for other types). *size in: the buffer's bytes; out: the SID's bytes (also when the buffer
// was too small: ERROR_INSUFFICIENT_BUFFER).
BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* size);
// "S-1-5-21-0-0-0-1000"; the authority in decimal below 2^32, else as 0x and 12 hex digits.
// The string is allocated with LocalAlloc (free it with LocalFree). FALSE with
// ERROR_INVALID_SID for an invalid SID, ERROR_INVALID_PARAMETER for a null output.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
// The reverse; the SID is allocated with LocalAlloc. FALSE with ERROR_INVALID_SID for a text
// that is not "S-1-<authority>(-<sub-authority>)*" with 0..15 sub-authorities.
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);

namespace lmn45::security {

// One SID's bytes.
using SidBytes = std::vector<BYTE>;

SidBytes SidOf(SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subAuthorities);
SidBytes UserSid(uid_t uid);
SidBytes GroupSid(uid_t uid, gid_t gid);
SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type);
// The host user of a user SID (S-1-5-18 or S-1-5-21-0-0-0-<uid>), or nothing.
std::optional<uid_t> UidOfSid(PSID sid);
std::wstring SidText(PSID sid);

}  // namespace lmn45::security
