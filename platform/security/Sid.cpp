/*
 * Builds, checks, compares and converts security identifiers as plain byte strings, and maps host
 * users and groups to them. The helpers at the top read bytes at fixed offsets and rely on a valid
 * SID, so the exported calls run Valid before they use them. SidOf is the builder behind the user,
 * group and well-known SIDs, which live in vectors; the exported calls either copy into the
 * caller's buffer or hand out LocalAlloc memory that the caller frees. No state is kept between
 * calls except the last error.
 */
#include "platform/security/Sid.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/base/LocalMemory.h"

namespace lmn45::security {
namespace {

constexpr size_t kHeader = 8;  // revision, count, authority

BYTE CountOf(const void* sid) { return static_cast<const BYTE*>(sid)[1]; }

// Copies the value out because a SID may start at any address in a caller's buffer, where a direct
// DWORD read could be misaligned. i must be below CountOf(sid); it is not checked here.
DWORD SubAuthorityOf(const void* sid, size_t i) {
  DWORD value;
  std::memcpy(&value, static_cast<const BYTE*>(sid) + kHeader + 4 * i, 4);
  return value;
}

uint64_t AuthorityOf(const void* sid) {
  uint64_t value = 0;
  // The first byte is the most significant: 00 00 00 00 00 05 gives 5, the value UidOfSid tests
  // for.
  for (int i = 0; i < 6; ++i) value = (value << 8) | static_cast<const BYTE*>(sid)[2 + i];
  return value;
}

bool Valid(const void* sid) {
  // The null test has to come first, as the other two read the bytes. Capping the count also caps
  // LengthOf at 8 + 4 * 15 = 68 bytes.
  return sid != nullptr && static_cast<const BYTE*>(sid)[0] == SID_REVISION && CountOf(sid) <= SID_MAX_SUB_AUTHORITIES;
}

// S-1-5-18 has one sub-authority and takes 12 bytes; S-1-5-21-0-0-0-1000 has five and takes 28.
size_t LengthOf(const void* sid) { return kHeader + 4 * CountOf(sid); }

const SID_IDENTIFIER_AUTHORITY kNt = SECURITY_NT_AUTHORITY;

// The host's users and groups are S-1-5-21-0-0-<kind>-<id>.
constexpr DWORD kUserKind = 0;
// The fourth sub-authority keeps uid 1000 (S-1-5-21-0-0-0-1000) apart from gid 1000
// (S-1-5-21-0-0-1-1000).
constexpr DWORD kGroupKind = 1;

}  // namespace

// The count goes into a single byte and is not compared with SID_MAX_SUB_AUTHORITIES, so staying
// within 15 is up to the caller.
SidBytes SidOf(SID_IDENTIFIER_AUTHORITY authority, std::initializer_list<DWORD> subAuthorities) {
  SidBytes bytes(kHeader + 4 * subAuthorities.size());
  bytes[0] = SID_REVISION;
  bytes[1] = static_cast<BYTE>(subAuthorities.size());
  std::memcpy(&bytes[2], authority.Value, 6);
  size_t at = kHeader;
  for (DWORD sub : subAuthorities) {
    std::memcpy(&bytes[at], &sub, 4);
    at += 4;
  }
  return bytes;
}

SidBytes UserSid(uid_t uid) {
  if (uid == 0) return SidOf(kNt, {SECURITY_LOCAL_SYSTEM_RID});
  return SidOf(kNt, {SECURITY_NT_NON_UNIQUE, 0, 0, kUserKind, static_cast<DWORD>(uid)});
}

SidBytes GroupSid(uid_t uid, gid_t gid) {
  if (uid == 0) return SidOf(kNt, {SECURITY_LOCAL_SYSTEM_RID});
  return SidOf(kNt, {SECURITY_NT_NON_UNIQUE, 0, 0, kGroupKind, static_cast<DWORD>(gid)});
}

SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  const SID_IDENTIFIER_AUTHORITY null = SECURITY_NULL_SID_AUTHORITY;
  const SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  switch (type) {
    case WinNullSid: return SidOf(null, {0});
    case WinWorldSid: return SidOf(world, {SECURITY_WORLD_RID});
    case WinInteractiveSid: return SidOf(kNt, {SECURITY_INTERACTIVE_RID});
    case WinAuthenticatedUserSid: return SidOf(kNt, {SECURITY_AUTHENTICATED_USER_RID});
    case WinLocalSystemSid: return SidOf(kNt, {SECURITY_LOCAL_SYSTEM_RID});
    case WinLocalServiceSid: return SidOf(kNt, {SECURITY_LOCAL_SERVICE_RID});
    case WinNetworkServiceSid: return SidOf(kNt, {SECURITY_NETWORK_SERVICE_RID});
    case WinBuiltinDomainSid: return SidOf(kNt, {SECURITY_BUILTIN_DOMAIN_RID});
    case WinBuiltinAdministratorsSid: return SidOf(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    case WinBuiltinUsersSid: return SidOf(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS});
  }
  // An empty vector stands for an unsupported type; CreateWellKnownSid turns it into
  // ERROR_INVALID_PARAMETER.
  return {};
}

std::optional<uid_t> UidOfSid(PSID sid) {
  if (!Valid(sid) || AuthorityOf(sid) != 5) return std::nullopt;
  if (CountOf(sid) == 1 && SubAuthorityOf(sid, 0) == SECURITY_LOCAL_SYSTEM_RID) return 0;
  // The exact count and the kind are both needed: a group SID differs from a user SID only in the
  // fourth value, and without that test a gid would be taken for a uid.
  if (CountOf(sid) == 5 && SubAuthorityOf(sid, 0) == SECURITY_NT_NON_UNIQUE && SubAuthorityOf(sid, 1) == 0 &&
      SubAuthorityOf(sid, 2) == 0 && SubAuthorityOf(sid, 3) == kUserKind)
    return static_cast<uid_t>(SubAuthorityOf(sid, 4));
  return std::nullopt;
}

// Does not validate: callers must pass a valid SID, as ConvertSidToStringSidW does after its own
// check.
std::wstring SidText(PSID sid) {
  std::wstring text = L"S-1-";
  uint64_t authority = AuthorityOf(sid);
  wchar_t number[24];
  // An authority of 4294967296 (2^32) is written as 0x000100000000, while 5 stays 5.
  if (authority >> 32)
    swprintf(number, 24, L"0x%012llX", static_cast<unsigned long long>(authority));
  else
    swprintf(number, 24, L"%llu", static_cast<unsigned long long>(authority));
  text += number;
  for (size_t i = 0; i < CountOf(sid); ++i) text += L"-" + std::to_wstring(SubAuthorityOf(sid, i));
  return text;
}

}  // namespace lmn45::security

using namespace lmn45::security;

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                              PSID* sid) {
  // The limit is 8 rather than 15 because the signature carries only eight values.
  if (authority == nullptr || sid == nullptr || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  auto* bytes = static_cast<BYTE*>(LocalAlloc(LPTR, 8 + 4 * count));
  if (bytes == nullptr) return FALSE;
  bytes[0] = SID_REVISION;
  bytes[1] = count;
  std::memcpy(bytes + 2, authority->Value, 6);
  // Only the first count values are copied; the remaining arguments are ignored.
  std::memcpy(bytes + 8, subs, 4 * count);
  *sid = bytes;
  return TRUE;
}

PSID FreeSid(PSID sid) { return LocalFree(sid); }

BOOL IsValidSid(PSID sid) { return Valid(sid) ? TRUE : FALSE; }

DWORD GetLengthSid(PSID sid) { return Valid(sid) ? static_cast<DWORD>(LengthOf(sid)) : 0; }

BOOL EqualSid(PSID first, PSID second) {
  if (!Valid(first) || !Valid(second)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  // Clears the last error so that a caller can tell FALSE for two different valid SIDs from FALSE
  // for an invalid one.
  SetLastError(ERROR_SUCCESS);
  // Comparing the lengths first keeps memcmp from reading past the end of the shorter SID.
  return LengthOf(first) == LengthOf(second) && std::memcmp(first, second, LengthOf(first)) == 0;
}

BOOL CopySid(DWORD length, PSID destination, PSID source) {
  if (!Valid(source)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  if (destination == nullptr || length < LengthOf(source)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(destination, source, LengthOf(source));
  return TRUE;
}

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD* size) {
  SidBytes bytes = WellKnownSid(type);
  if (bytes.empty() || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The capacity must be saved before *size is overwritten with the length needed. A caller may
  // thus pass a null sid to learn the size, 16 for the administrators group.
  DWORD available = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (sid == nullptr || available < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(sid, bytes.data(), bytes.size());
  return TRUE;
}

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  if (text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Valid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  std::wstring value = SidText(sid);
  // One character more than the text, for the terminator that c_str supplies to the copy below.
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (value.size() + 1) * sizeof(WCHAR)));
  if (out == nullptr) return FALSE;
  std::wmemcpy(out, value.c_str(), value.size() + 1);
  *text = out;
  return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
  if (text == nullptr || sid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto refuse = [] {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  };
  // One number of the text: decimal, or hexadecimal after "0x"; at most max.
  auto number = [](const wchar_t*& at, uint64_t max, uint64_t* value) {
    // The base is chosen for each number separately, so "S-1-0x5-0x12" gives the same SID as
    // "S-1-5-18".
    int base = 10;
    if (at[0] == L'0' && (at[1] == L'x' || at[1] == L'X')) {
      base = 16;
      at += 2;
    }
    const wchar_t* start = at;
    uint64_t result = 0;
    for (; *at; ++at) {
      int digit = (*at >= L'0' && *at <= L'9') ? *at - L'0'
                  : (base == 16 && std::towupper(*at) >= L'A' && std::towupper(*at) <= L'F') ? std::towupper(*at) - L'A' + 10
                                                                                             : -1;
      if (digit < 0) break;
      result = result * base + static_cast<uint64_t>(digit);
      // Testing after every digit keeps result at 48 bits or fewer before the next multiplication,
      // so the 64-bit value cannot wrap however long the text is.
      if (result > max) return false;
    }
    *value = result;
    // Refuses a number without digits, as in "S-1--5" or a bare "0x".
    return at != start;
  };
  const wchar_t* at = text;
  // The tests stop at the first mismatch, so a text shorter than four characters is not read past
  // its terminator.
  if (std::towupper(at[0]) != L'S' || at[1] != L'-' || at[2] != L'1' || at[3] != L'-') return refuse();
  at += 4;
  uint64_t authority;
  if (!number(at, 0xFFFFFFFFFFFFull, &authority)) return refuse();
  std::vector<DWORD> subs;
  while (*at == L'-') {
    ++at;
    uint64_t sub;
    if (!number(at, 0xFFFFFFFFull, &sub) || subs.size() == SID_MAX_SUB_AUTHORITIES) return refuse();
    subs.push_back(static_cast<DWORD>(sub));
  }
  // The loop ends at the first character that is not a dash; anything but the terminator there is
  // trailing text.
  if (*at != 0) return refuse();
  auto* bytes = static_cast<BYTE*>(LocalAlloc(LPTR, 8 + 4 * subs.size()));
  if (bytes == nullptr) return FALSE;
  bytes[0] = SID_REVISION;
  bytes[1] = static_cast<BYTE>(subs.size());
  // Writes the most significant byte first, the reverse of AuthorityOf: authority 5 leaves five
  // zero bytes and puts 5 in bytes[7].
  for (int i = 0; i < 6; ++i) bytes[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
  if (!subs.empty()) std::memcpy(bytes + 8, subs.data(), 4 * subs.size());
  *sid = bytes;
  return TRUE;
}
