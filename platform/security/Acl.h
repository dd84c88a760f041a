// Access-control lists in their Windows byte layout: an 8-byte header (revision, size, count)
// followed by the entries, each a 4-byte header (type, flags, size), the access mask and the
// SID. Only access-allowed and access-denied entries are made here.
#pragma once

#include "platform/security/Sid.h"
#include "platform/sync/Sync.h"  // the standard and generic access rights

#ifndef ERROR_INVALID_ACL
#define ERROR_INVALID_ACL 1336L
#endif
#ifndef ERROR_ALLOTTED_SPACE_EXCEEDED
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344L
#endif
#ifndef ERROR_REVISION_MISMATCH
#define ERROR_REVISION_MISMATCH 1306L
#endif

typedef DWORD ACCESS_MASK;

typedef struct _ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
} ACL, *PACL;

typedef struct _ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

typedef struct _ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;

typedef ACCESS_ALLOWED_ACE ACCESS_DENIED_ACE;
typedef ACCESS_ALLOWED_ACE* PACCESS_DENIED_ACE;

#define ACL_REVISION 2
#define ACL_REVISION_DS 4
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1

// ACE flags (inheritance is kept, not acted on).
#define OBJECT_INHERIT_ACE 0x01
#define CONTAINER_INHERIT_ACE 0x02
#define NO_PROPAGATE_INHERIT_ACE 0x04
#define INHERIT_ONLY_ACE 0x08
#define INHERITED_ACE 0x10

// An empty list of length bytes (8..65532, a multiple of 4, else ERROR_INSUFFICIENT_BUFFER or
// ERROR_INVALID_PARAMETER); revision ACL_REVISION or ACL_REVISION_DS (ERROR_INVALID_PARAMETER).
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
// Header and entries consistent: revision, sizes within the list, SIDs valid.
BOOL IsValidAcl(PACL acl);
// Appends an entry for sid. FALSE with ERROR_INVALID_ACL, ERROR_INVALID_SID, or
// ERROR_ALLOTTED_SPACE_EXCEEDED when the list has no room left.
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid);
BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
// The entry at index; ERROR_INVALID_PARAMETER past the last.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);

namespace lmn45::security {

// The bytes an allowed or denied entry for sid takes.
DWORD AceLength(PSID sid);
// The SID of an allowed or denied entry.
inline PSID SidOfAce(void* ace) { return static_cast<BYTE*>(ace) + 8; }

}  // namespace lmn45::security
