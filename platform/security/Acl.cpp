/*
 * Builds and reads access-control lists directly in the caller's buffer. InitializeAcl writes the
 * header and fixes the capacity, after which the add functions append entries through AddAce.
 * Nothing stores where the free space begins: EndOfEntries finds it by walking and checking the
 * entries, and the same walk serves as the validity test for IsValidAcl and GetAce.
 */
#include "platform/security/Acl.h"

#include <cstring>

namespace lmn45::security {

// Four bytes of entry header and four of mask precede the SID; a SID of 12 bytes gives an entry of
// 20.
DWORD AceLength(PSID sid) { return 8 + GetLengthSid(sid); }

namespace {

// Copied out rather than read through a cast, so the position needn't be aligned.
ACE_HEADER HeaderAt(const BYTE* at) {
  ACE_HEADER header;
  std::memcpy(&header, at, sizeof header);
  return header;
}

// Where the next entry goes, or null when the list is not consistent.
BYTE* EndOfEntries(PACL acl) {
  if (acl == nullptr || (acl->AclRevision != ACL_REVISION && acl->AclRevision != ACL_REVISION_DS) ||
      acl->AclSize < sizeof(ACL))
    return nullptr;
  auto* start = reinterpret_cast<BYTE*>(acl);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (at + sizeof(ACE_HEADER) > acl->AclSize) return nullptr;
    ACE_HEADER header = HeaderAt(start + at);
    // The minimum size also guarantees that each step moves forward.
    if (header.AceSize < sizeof(ACE_HEADER) || at + header.AceSize > acl->AclSize) return nullptr;
    // Only allowed and denied entries are known to hold a SID at offset 8; other types are checked
    // by size alone and stepped over.
    if (header.AceType <= ACCESS_DENIED_ACE_TYPE) {
      void* sid = start + at + 8;
      // 16 is the 8 bytes before the SID plus the smallest SID, 8 bytes without subauthorities. It
      // is tested before the SID is read.
      if (header.AceSize < 16 || !IsValidSid(sid) || 8 + GetLengthSid(sid) > header.AceSize) return nullptr;
    }
    at += header.AceSize;
  }
  return start + at;
}

BOOL AddAce(PACL acl, DWORD revision, BYTE type, DWORD flags, ACCESS_MASK mask, PSID sid) {
  BYTE* end = EndOfEntries(acl);
  if (end == nullptr || (revision != ACL_REVISION && revision != ACL_REVISION_DS)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  if (!IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  DWORD length = AceLength(sid);
  size_t used = static_cast<size_t>(end - reinterpret_cast<BYTE*>(acl));
  // With 28 bytes of capacity and 20-byte entries, the first add uses 8 + 20 = 28 and fits; a
  // second would need 48 and is refused. The count is a WORD and must not wrap.
  if (used + length > acl->AclSize || acl->AceCount == 0xFFFF) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  ACE_HEADER header{type, static_cast<BYTE>(flags), static_cast<WORD>(length)};
  std::memcpy(end, &header, sizeof header);
  std::memcpy(end + 4, &mask, 4);
  std::memcpy(end + 8, sid, GetLengthSid(sid));
  ++acl->AceCount;
  // The list's revision is only raised, never lowered.
  if (revision > acl->AclRevision) acl->AclRevision = static_cast<BYTE>(revision);
  return TRUE;
}

}  // namespace
}  // namespace lmn45::security

using namespace lmn45::security;

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  if (acl == nullptr || length < sizeof(ACL)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // 0xFFFC is the largest multiple of 4 that fits the WORD AclSize.
  if ((revision != ACL_REVISION && revision != ACL_REVISION_DS) || length > 0xFFFC || length % 4 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  acl->AclRevision = static_cast<BYTE>(revision);
  acl->Sbz1 = 0;
  acl->AclSize = static_cast<WORD>(length);
  acl->AceCount = 0;
  acl->Sbz2 = 0;
  return TRUE;
}

BOOL IsValidAcl(PACL acl) { return EndOfEntries(acl) != nullptr ? TRUE : FALSE; }

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, 0, mask, sid);
}

BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, ACCESS_MASK mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, flags, mask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_DENIED_ACE_TYPE, 0, mask, sid);
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
  if (EndOfEntries(acl) == nullptr || ace == nullptr || index >= acl->AceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
  // The whole list was validated above, so the sizes can be followed without further checks. The
  // result points into the list itself.
  for (DWORD i = 0; i < index; ++i) at += HeaderAt(at).AceSize;
  *ace = at;
  return TRUE;
}
