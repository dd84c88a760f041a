/*
 * Builds, reads and converts security descriptors in their two forms: absolute, which holds
 * pointers to its parts, and self-relative, which holds offsets within one block. ReadParts turns
 * either form into the same set of pointers, and the getters, the validity check and the
 * conversion work from that. The setters accept only the absolute form. A descriptor has to go
 * through InitializeSecurityDescriptor before a setter will take it, and MakeSelfRelativeSD then
 * packs it into one block.
 */
#include "platform/security/SecurityDescriptor.h"

#include <algorithm>
#include <cstring>

namespace {

// The parts of a descriptor of either form.
struct Parts {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  // A null pointer means the part is absent. The pointers refer to the descriptor's own parts;
  // nothing is copied.
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL sacl = nullptr;
  PACL dacl = nullptr;
};

// The control word lies at offset 2 in both forms, after two single bytes, so it can be read
// before the form is known.
bool IsSelfRelative(const void* descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control;
  std::memcpy(&control, static_cast<const BYTE*>(descriptor) + 2, 2);
  return (control & SE_SELF_RELATIVE) != 0;
}

// False for a null descriptor or one of another revision.
bool ReadParts(PSECURITY_DESCRIPTOR descriptor, Parts* parts) {
  // The revision is the first byte in both forms.
  if (descriptor == nullptr || static_cast<BYTE*>(descriptor)[0] != SECURITY_DESCRIPTOR_REVISION) return false;
  auto* bytes = static_cast<BYTE*>(descriptor);
  if (IsSelfRelative(descriptor)) {
    SECURITY_DESCRIPTOR_RELATIVE header;
    std::memcpy(&header, bytes, sizeof header);
    parts->control = header.Control;
    // Offsets count from the start of the descriptor. The header itself lies at 0, so an offset of
    // 0 can stand for an absent part.
    parts->owner = header.Owner ? bytes + header.Owner : nullptr;
    parts->group = header.Group ? bytes + header.Group : nullptr;
    parts->sacl = header.Sacl ? reinterpret_cast<PACL>(bytes + header.Sacl) : nullptr;
    parts->dacl = header.Dacl ? reinterpret_cast<PACL>(bytes + header.Dacl) : nullptr;
  } else {
    auto* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    parts->control = absolute->Control;
    parts->owner = absolute->Owner;
    parts->group = absolute->Group;
    parts->sacl = absolute->Sacl;
    parts->dacl = absolute->Dacl;
  }
  return true;
}

// The setters store pointers, for which the self-relative form has no room. The error is set here,
// so callers just return FALSE.
SECURITY_DESCRIPTOR* Absolute(PSECURITY_DESCRIPTOR descriptor) {
  if (descriptor == nullptr || static_cast<BYTE*>(descriptor)[0] != SECURITY_DESCRIPTOR_REVISION ||
      IsSelfRelative(descriptor)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return static_cast<SECURITY_DESCRIPTOR*>(descriptor);
}

void SetFlag(SECURITY_DESCRIPTOR* descriptor, WORD flag, bool on) {
  descriptor->Control = static_cast<WORD>(on ? (descriptor->Control | flag) : (descriptor->Control & ~flag));
}

DWORD AclLength(PACL acl) { return acl ? acl->AclSize : 0; }

// The member pointer selects owner or group, so both setters share this code. Only the pointer is
// stored: the SID must stay alive as long as the descriptor is used.
BOOL SetSidPart(PSECURITY_DESCRIPTOR descriptor, PSID SECURITY_DESCRIPTOR::*part, WORD defaultedFlag, PSID sid,
                BOOL defaulted) {
  SECURITY_DESCRIPTOR* absolute = Absolute(descriptor);
  if (absolute == nullptr) return FALSE;
  absolute->*part = sid;
  SetFlag(absolute, defaultedFlag, defaulted != FALSE);
  return TRUE;
}

// The owner or group of a descriptor and whether it was defaulted.
BOOL GetSidPart(PSECURITY_DESCRIPTOR descriptor, PSID Parts::*part, WORD defaultedFlag, PSID* sid, LPBOOL defaulted) {
  Parts parts;
  // All arguments are checked before anything is written, so a failed call leaves the outputs
  // untouched.
  if (!ReadParts(descriptor, &parts) || sid == nullptr || defaulted == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *sid = parts.*part;
  *defaulted = (parts.control & defaultedFlag) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (descriptor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  // The old content is never read, so raw memory will do. Clearing it leaves no parts and no
  // flags, and a clear SE_SELF_RELATIVE flag marks the absolute form that the setters require.
  auto* absolute = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  *absolute = SECURITY_DESCRIPTOR{};
  absolute->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  Parts parts;
  if (!ReadParts(descriptor, &parts)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  // An absent part is valid; a part that is present must pass its own check.
  bool valid = (!parts.owner || IsValidSid(parts.owner)) && (!parts.group || IsValidSid(parts.group)) &&
               (!parts.dacl || IsValidAcl(parts.dacl)) && (!parts.sacl || IsValidAcl(parts.sacl));
  if (!valid) SetLastError(ERROR_INVALID_SECURITY_DESCR);
  return valid ? TRUE : FALSE;
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor) {
  Parts parts;
  if (!ReadParts(descriptor, &parts)) return 0;
  if (!IsSelfRelative(descriptor))
    return static_cast<DWORD>(sizeof(SECURITY_DESCRIPTOR)) + GetLengthSid(parts.owner) + GetLengthSid(parts.group) +
           AclLength(parts.sacl) + AclLength(parts.dacl);
  auto* start = static_cast<BYTE*>(descriptor);
  // The length is the furthest end of any part, so the parts may come in any order. With a 20-byte
  // header, a 12-byte owner at 20 and a 28-byte list at 32, end goes from 20 to 32 to 60.
  DWORD end = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  auto reach = [&](const void* part, DWORD length) {
    if (part) end = std::max(end, static_cast<DWORD>(static_cast<const BYTE*>(part) - start) + length);
  };
  reach(parts.owner, GetLengthSid(parts.owner));
  reach(parts.group, GetLengthSid(parts.group));
  reach(parts.sacl, AclLength(parts.sacl));
  reach(parts.dacl, AclLength(parts.dacl));
  return end;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, PSECURITY_DESCRIPTOR_CONTROL control,
                                  LPDWORD revision) {
  Parts parts;
  // ReadParts accepts a single revision, which is why a constant can be reported below.
  if (!ReadParts(descriptor, &parts) || control == nullptr || revision == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *control = parts.control;
  *revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  return SetSidPart(descriptor, &SECURITY_DESCRIPTOR::Owner, SE_OWNER_DEFAULTED, owner, defaulted);
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
  return SetSidPart(descriptor, &SECURITY_DESCRIPTOR::Group, SE_GROUP_DEFAULTED, group, defaulted);
}

// Keeps two cases apart: not present clears the flag and drops the pointer, while present with a
// null dacl sets the flag and stores null. OpensToEveryLocalUser treats the second as open to
// everyone and the first as not.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
  SECURITY_DESCRIPTOR* absolute = Absolute(descriptor);
  if (absolute == nullptr) return FALSE;
  absolute->Dacl = present ? dacl : nullptr;
  SetFlag(absolute, SE_DACL_PRESENT, present != FALSE);
  // The defaulted flag is recorded only together with a present list.
  SetFlag(absolute, SE_DACL_DEFAULTED, present && defaulted);
  return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted) {
  return GetSidPart(descriptor, &Parts::owner, SE_OWNER_DEFAULTED, owner, defaulted);
}

BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, LPBOOL defaulted) {
  return GetSidPart(descriptor, &Parts::group, SE_GROUP_DEFAULTED, group, defaulted);
}

// The dacl comes back null both when there is no list and when the list is null, so callers must
// look at present before they interpret it.
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted) {
  Parts parts;
  if (!ReadParts(descriptor, &parts) || present == nullptr || dacl == nullptr || defaulted == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *present = (parts.control & SE_DACL_PRESENT) ? TRUE : FALSE;
  *dacl = *present ? parts.dacl : nullptr;
  *defaulted = (parts.control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

// Works in two calls: one with a null or short buffer fails with ERROR_INSUFFICIENT_BUFFER and
// stores the needed size in length, and one with enough room writes the block.
BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, LPDWORD length) {
  Parts parts;
  if (length == nullptr || !ReadParts(absolute, &parts)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (IsSelfRelative(absolute)) {
    SetLastError(ERROR_BAD_DESCRIPTOR_FORMAT);
    return FALSE;
  }
  // The sizes below are taken from the parts themselves, so these must be valid first. The check
  // has already set the error.
  if (!IsValidSecurityDescriptor(absolute)) return FALSE;
  // The offset member points at the header field for this part, so the layout loop fills in the
  // header as it goes.
  struct Piece {
    const void* data;
    DWORD size;
    DWORD* offset;
  };
  SECURITY_DESCRIPTOR_RELATIVE header{};
  header.Revision = SECURITY_DESCRIPTOR_REVISION;
  // With this flag ReadParts takes the fields as offsets rather than pointers.
  header.Control = static_cast<WORD>(parts.control | SE_SELF_RELATIVE);
  const Piece pieces[] = {{parts.sacl, AclLength(parts.sacl), &header.Sacl},
                          {parts.dacl, AclLength(parts.dacl), &header.Dacl},
                          {parts.owner, GetLengthSid(parts.owner), &header.Owner},
                          {parts.group, GetLengthSid(parts.group), &header.Group}};
  DWORD needed = sizeof header;
  // Places the parts one after another behind the header. With no SACL, a 28-byte DACL and 12-byte
  // owner and group SIDs, the offsets are 20, 48 and 60 and needed ends at 72. An absent part
  // keeps offset 0, which ReadParts turns back into null.
  for (const Piece& piece : pieces)
    if (piece.data) {
      *piece.offset = needed;
      needed += piece.size;
    }
  // The capacity has to be saved before length is overwritten with the needed size, which is
  // reported on success as well.
  DWORD available = *length;
  *length = needed;
  if (selfRelative == nullptr || available < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(selfRelative);
  // Nothing is written until the size has been checked, so a short buffer stays unchanged. The
  // header is copied only now because the layout loop had to fill in its offsets first.
  std::memcpy(out, &header, sizeof header);
  for (const Piece& piece : pieces)
    if (piece.data) std::memcpy(out + *piece.offset, piece.data, piece.size);
  return TRUE;
}
