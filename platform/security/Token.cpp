/*
 * Emulates access tokens for the process and its threads on top of the host's user and group ids.
 * A handle wraps a TokenObject, which pairs the granted access with a shared TokenState; StateOf
 * checks that access before a call reaches the state. Handles to the process token share one
 * state, so a privilege adjusted through one is seen through the others, while ImpersonateSelf
 * gives the calling thread a separate copy. The identity in a state is fixed once it is set up,
 * and only the privilege map changes later, under the state's lock.
 */
#include "platform/security/Token.h"

#include <unistd.h>

#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Handle.h"
#include "platform/base/ThreadExit.h"
#include "platform/security/TokenGroups.h"

namespace lmn45::security {
namespace {

// luid is the low half of the LUID; the high half is zero for every privilege here. userHolds
// tells whether a user other than uid 0 holds the privilege, since uid 0 holds the whole table.
struct Privilege {
  const wchar_t* name;
  DWORD luid;
  bool userHolds;
};

const Privilege kPrivileges[] = {
    {L"SeCreateTokenPrivilege", 2, false},        {L"SeAssignPrimaryTokenPrivilege", 3, false},
    {L"SeLockMemoryPrivilege", 4, false},         {L"SeIncreaseQuotaPrivilege", 5, false},
    {L"SeTcbPrivilege", 7, false},                {L"SeSecurityPrivilege", 8, false},
    {L"SeTakeOwnershipPrivilege", 9, false},      {L"SeLoadDriverPrivilege", 10, false},
    {L"SeSystemtimePrivilege", 12, false},        {L"SeBackupPrivilege", 17, false},
    {L"SeRestorePrivilege", 18, false},           {L"SeShutdownPrivilege", 19, true},
    {L"SeDebugPrivilege", 20, false},             {L"SeChangeNotifyPrivilege", 23, true},
    {L"SeUndockPrivilege", 25, true},             {L"SeImpersonatePrivilege", 29, false},
    {L"SeCreateGlobalPrivilege", 30, false},      {L"SeIncreaseWorkingSetPrivilege", 33, true},
    {L"SeTimeZonePrivilege", 34, true},
};

constexpr DWORD kChangeNotify = 23;

// One token's identity and privileges (luid -> attributes of the privileges held).
struct TokenState {
  // uid, gid and groups are read without the lock, which works only because nothing writes them
  // after the state is handed out. A change of identity needs a new state, as in ProcessState.
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;
  std::mutex lock;
  // A privilege absent from the map is not held and cannot be enabled; one that is present with
  // attributes 0 is held but disabled.
  std::map<DWORD, DWORD> held;
};

// For an ordinary user the map gets five entries, 19, 23, 25, 33 and 34, and only 23 starts out
// enabled. The others have to be enabled through AdjustTokenPrivileges.
std::shared_ptr<TokenState> FreshState() {
  auto state = std::make_shared<TokenState>();
  TokenIdentity identity = CurrentTokenIdentity();
  state->uid = identity.uid;
  state->gid = identity.gid;
  state->groups = std::move(identity.groups);
  for (const Privilege& privilege : kPrivileges)
    if (state->uid == 0 || privilege.userHolds)
      state->held[privilege.luid] =
          privilege.luid == kChangeNotify ? SE_PRIVILEGE_ENABLED | SE_PRIVILEGE_ENABLED_BY_DEFAULT : 0;
  return state;
}

// The process token follows the process's effective user (a test child may change it) or the
// identity a test set.
std::shared_ptr<TokenState> ProcessState() {
  static std::mutex lock;
  // The pointer is allocated and not freed, so it is still usable by code that runs while the
  // process shuts down.
  static std::shared_ptr<TokenState>* state = new std::shared_ptr<TokenState>;
  std::lock_guard<std::mutex> guard(lock);
  TokenIdentity identity = CurrentTokenIdentity();
  // The cached state is reused while the identity is unchanged, which lets privilege adjustments
  // last from one OpenProcessToken to the next. When uid, gid or groups differ, a fresh state with
  // default privileges takes its place; handles opened earlier keep the old one.
  if (!*state || (*state)->uid != identity.uid || (*state)->gid != identity.gid || (*state)->groups != identity.groups)
    *state = FreshState();
  return *state;
}

// The identity the calling thread takes on (null: the process's).
struct ImpersonationOfThread {};
std::shared_ptr<TokenState>& Impersonation() {
  return platform::ThreadOwn<std::shared_ptr<TokenState>, ImpersonationOfThread>();
}

// Returns a shared pointer by value, so the state outlives a RevertToSelf on this thread while the
// caller is still using it.
std::shared_ptr<TokenState> CallerState() {
  const std::shared_ptr<TokenState>& taken = Impersonation();
  return taken ? taken : ProcessState();
}

class TokenObject final : public platform::KernelObject {
 public:
  TokenObject(std::shared_ptr<TokenState> state, DWORD access) : m_state(std::move(state)), m_access(access) {}
  std::shared_ptr<TokenState> m_state;
  DWORD m_access;
};

// Adds the specific rights that a generic right stands for. This happens on opening because
// StateOf compares specific bits: without it, a handle opened with GENERIC_ALL would fail the
// TOKEN_QUERY test.
DWORD MapAccess(DWORD access) {
  if (access & GENERIC_ALL) access |= TOKEN_ALL_ACCESS;
  if (access & GENERIC_READ) access |= TOKEN_READ;
  if (access & GENERIC_WRITE) access |= TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT;
  return access;
}

BOOL Open(std::shared_ptr<TokenState> state, DWORD access, PHANDLE token) {
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = platform::MakeHandle(std::make_shared<TokenObject>(std::move(state), MapAccess(access)));
  return TRUE;
}

// The state behind a token handle that grants access, or null with the last error.
std::shared_ptr<TokenState> StateOf(HANDLE token, DWORD access) {
  auto object = platform::LookupHandleAs<TokenObject>(token);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every requested bit must have been granted when the handle was opened; one missing bit is
  // enough for ERROR_ACCESS_DENIED.
  if ((object->m_access & access) != access) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object->m_state;
}

bool SameName(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  // The loop stops at the end of the shorter name, so the names match only if both have reached
  // their terminator; a mere prefix does not match.
  return *a == *b;
}

// Writes a structure of fixed size followed by one SID; the structure's SID pointer at
// pointerOffset points at the copy.
BOOL AnswerWithSid(const void* fixed, size_t fixedSize, size_t pointerOffset, const SidBytes& sid, LPVOID out,
                   DWORD length, LPDWORD returnLength) {
  // The length is reported before the buffer is tested, so a first call with a null buffer tells
  // the caller how much to allocate. For uid 1000 the SID adds 28 bytes to the fixed structure.
  DWORD needed = static_cast<DWORD>(fixedSize + sid.size());
  *returnLength = needed;
  if (out == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<BYTE*>(out);
  std::memcpy(bytes, fixed, fixedSize);
  std::memcpy(bytes + fixedSize, sid.data(), sid.size());
  PSID pointer = bytes + fixedSize;
  // Must follow the copy of the fixed part, whose null pointer would otherwise overwrite this one.
  // The pointer leads into the caller's own buffer, so it is good only while that buffer stays in
  // place.
  std::memcpy(bytes + pointerOffset, &pointer, sizeof pointer);
  return TRUE;
}

// With 12 bytes for each entry, the five privileges of an ordinary user need 4 + 5 * 12 = 64
// bytes, and an empty list needs 4.
DWORD PrivilegesLength(size_t count) {
  return static_cast<DWORD>(sizeof(DWORD) + count * sizeof(LUID_AND_ATTRIBUTES));
}

// The caller must have checked the room against PrivilegesLength and must hold the lock if it
// passes a state's own map. Entries come out in ascending LUID order, the order of the map.
void WritePrivileges(const std::map<DWORD, DWORD>& privileges, PTOKEN_PRIVILEGES out) {
  out->PrivilegeCount = static_cast<DWORD>(privileges.size());
  size_t i = 0;
  for (const auto& [luid, attributes] : privileges) out->Privileges[i++] = LUID_AND_ATTRIBUTES{{luid, 0}, attributes};
}

}  // namespace

// Follows the calling thread: while it impersonates, the answer comes from its own copy and not
// from the process token.
SidBytes TokenUserSid() { return UserSid(CallerState()->uid); }

SidBytes TokenPrimaryGroupSid() {
  auto state = CallerState();
  return GroupSid(state->uid, state->gid);
}

}  // namespace lmn45::security

using namespace lmn45::security;

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  // Only the value GetCurrentProcess returns is accepted, so a token of another process cannot be
  // opened.
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Open(ProcessState(), desiredAccess, token);
}

BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL, PHANDLE token) {
  if (thread != GetCurrentThread()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A thread that has not called ImpersonateSelf gets ERROR_NO_TOKEN and not the process token;
  // falling back to OpenProcessToken is left to the caller.
  if (!Impersonation()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  // The handle shares the thread's state, so it stays usable after RevertToSelf.
  return Open(Impersonation(), desiredAccess, token);
}

BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
  if (level < SecurityAnonymous || level > SecurityDelegation) {
    SetLastError(ERROR_BAD_IMPERSONATION_LEVEL);
    return FALSE;
  }
  auto process = ProcessState();
  // A separate state, so that privileges the thread adjusts later leave the process token alone.
  auto copy = std::make_shared<TokenState>();
  copy->uid = process->uid;
  copy->gid = process->gid;
  copy->groups = process->groups;
  {
    // Another thread may be adjusting the process token, so its map is copied under its lock. The
    // copy needs no locking yet, as no other thread can reach it.
    std::lock_guard<std::mutex> guard(process->lock);
    copy->held = process->held;
  }
  Impersonation() = std::move(copy);
  return TRUE;
}

BOOL RevertToSelf() {
  Impersonation().reset();
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information, DWORD length,
                         LPDWORD returnLength) {
  // The handle is checked before the arguments, so a bad handle is reported even when returnLength
  // is null too.
  auto state = StateOf(token, TOKEN_QUERY);
  if (!state) return FALSE;
  if (returnLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (informationClass) {
    case TokenUser: {
      TOKEN_USER user{{nullptr, 0}};
      return AnswerWithSid(&user, sizeof user, offsetof(TOKEN_USER, User.Sid), UserSid(state->uid), information,
                           length, returnLength);
    }
    case TokenOwner: {
      TOKEN_OWNER owner{nullptr};
      return AnswerWithSid(&owner, sizeof owner, offsetof(TOKEN_OWNER, Owner), UserSid(state->uid), information,
                           length, returnLength);
    }
    case TokenPrimaryGroup: {
      TOKEN_PRIMARY_GROUP group{nullptr};
      return AnswerWithSid(&group, sizeof group, offsetof(TOKEN_PRIMARY_GROUP, PrimaryGroup),
                           GroupSid(state->uid, state->gid), information, length, returnLength);
    }
    case TokenGroups: {
      std::vector<TokenGroup> groups = TokenGroupsOf(TokenIdentity{state->uid, state->gid, state->groups});
      // The layout is the count, the array of entries, then the SIDs one after another. offsetof
      // is used because sizeof(TOKEN_GROUPS) would already include room for an entry.
      size_t fixed = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
      size_t needed = fixed;
      for (const TokenGroup& group : groups) needed += group.sid.size();
      *returnLength = static_cast<DWORD>(needed);
      if (information == nullptr || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      auto* out = static_cast<PTOKEN_GROUPS>(information);
      auto* sids = static_cast<BYTE*>(information) + fixed;
      out->GroupCount = static_cast<DWORD>(groups.size());
      for (size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(sids, groups[i].sid.data(), groups[i].sid.size());
        // Each entry points at its SID's copy behind the array; sids then moves on by that SID's
        // length, which varies with its number of sub-authorities.
        out->Groups[i] = SID_AND_ATTRIBUTES{sids, groups[i].attributes};
        sids += groups[i].sid.size();
      }
      return TRUE;
    }
    case TokenPrivileges: {
      // Held from the size calculation to the write, so the map cannot change between measuring it
      // and copying it.
      std::lock_guard<std::mutex> guard(state->lock);
      *returnLength = PrivilegesLength(state->held.size());
      if (information == nullptr || length < *returnLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      WritePrivileges(state->held, static_cast<PTOKEN_PRIVILEGES>(information));
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
  // A null or empty system name means this host; a name of any other system is refused.
  if ((systemName != nullptr && *systemName != 0) || name == nullptr || luid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Finds the privilege whether or not a token holds it: "sedebugprivilege" gives 20 in any case
  // of letters, even for a user whose token lacks it.
  for (const auto& privilege : kPrivileges)
    if (SameName(privilege.name, name)) {
      *luid = LUID{privilege.luid, 0};
      return TRUE;
    }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, LPDWORD returnLength) {
  auto state = StateOf(token, TOKEN_ADJUST_PRIVILEGES);
  if (!state) return FALSE;
  if (!disableAllPrivileges && newState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Covers the whole read, report and update sequence, so the previous state handed back is
  // exactly what this call replaced.
  std::lock_guard<std::mutex> guard(state->lock);
  // What changes: luid -> new attributes, for privileges the token holds.
  std::map<DWORD, DWORD> changes;
  bool notAll = false;
  if (disableAllPrivileges) {
    for (const auto& [luid, attributes] : state->held)
      if (attributes & SE_PRIVILEGE_ENABLED) changes[luid] = attributes & ~SE_PRIVILEGE_ENABLED;
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& wanted = newState->Privileges[i];
      auto it = wanted.Luid.HighPart == 0 ? state->held.find(wanted.Luid.LowPart) : state->held.end();
      // A privilege the token does not hold is skipped and remembered; the rest of the list is
      // still applied.
      if (it == state->held.end()) {
        notAll = true;
        continue;
      }
      bool enable = (wanted.Attributes & SE_PRIVILEGE_ENABLED) && !(wanted.Attributes & SE_PRIVILEGE_REMOVED);
      DWORD attributes = enable ? (it->second | SE_PRIVILEGE_ENABLED) : (it->second & ~SE_PRIVILEGE_ENABLED);
      // A request that alters nothing is not recorded: enabling 19 when its attributes are 0
      // records 2, while enabling it again records nothing.
      if (attributes != it->second) changes[it->first] = attributes;
    }
  }
  if (previousState != nullptr) {
    DWORD needed = PrivilegesLength(changes.size());
    if (returnLength) *returnLength = needed;
    // Returning here leaves the token untouched, since changes have only been collected so far.
    // Applying them before this test would alter privileges in a call that reports failure.
    if (bufferLength < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::map<DWORD, DWORD> before;
    // Takes the old attributes of just the changed privileges, so passing previousState back as
    // newState undoes this call.
    for (const auto& change : changes) before[change.first] = state->held[change.first];
    WritePrivileges(before, previousState);
  }
  for (const auto& [luid, attributes] : changes) state->held[luid] = attributes;
  // The call succeeds even when some privileges were skipped, so a caller must look at the last
  // error to learn whether all of them were assigned.
  SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
  return TRUE;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
  if (isMember == nullptr || sid == nullptr || !IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null token means the caller's effective identity: the thread's impersonation if there is
  // one, else the process token. An explicit handle needs TOKEN_QUERY.
  std::shared_ptr<TokenState> state = token == nullptr ? CallerState() : StateOf(token, TOKEN_QUERY);
  if (!state) return FALSE;
  // The length is that of a SID already validated above, and comparing whole byte strings then
  // compares count, authority and every sub-authority at once.
  SidBytes wanted(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
  bool member = UserSid(state->uid) == wanted;
  for (const TokenGroup& group : TokenGroupsOf(TokenIdentity{state->uid, state->gid, state->groups}))
    if (group.sid == wanted && (group.attributes & SE_GROUP_ENABLED) && !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY))
      member = true;
  *isMember = member ? TRUE : FALSE;
  return TRUE;
}
