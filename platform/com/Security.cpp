/*
 * Keeps one process-wide security descriptor and decides from it which users may call in.
 * CoInitializeSecurity validates the caller's descriptor and stores a copy; AdmitsCaller later
 * runs GrantsComAccess over that copy, under the same mutex. The first successful call settles the
 * matter until ResetSecurity, even if it recorded no descriptor.
 */
#include "platform/com/Security.h"

#include <mutex>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/security/Acl.h"
#include "platform/security/Sid.h"

namespace lmn45::com {
namespace {

struct SecurityState {
  std::mutex lock;
  // Set by a call with a null descriptor too, so an empty descriptor does not show whether the one
  // call has been used.
  bool initialised = false;
  std::vector<BYTE> descriptor;  // self-relative copy; empty: none recorded
};

SecurityState& State() {
  static SecurityState* state = new SecurityState;  // outlives static destructors of other modules
  return *state;
}

std::vector<security::SidBytes> CallerSids(uint32_t userId) {
  using security::WellKnownSid;
  std::vector<security::SidBytes> sids{security::UserSid(userId), WellKnownSid(WinWorldSid),
                                       WellKnownSid(WinAuthenticatedUserSid), WellKnownSid(WinBuiltinUsersSid),
                                       WellKnownSid(WinInteractiveSid)};
  if (userId == 0) {
    sids.push_back(WellKnownSid(WinLocalSystemSid));
    sids.push_back(WellKnownSid(WinBuiltinAdministratorsSid));
  }
  return sids;
}

constexpr ACCESS_MASK kComAccess = COM_RIGHTS_EXECUTE | GENERIC_EXECUTE | GENERIC_ALL;

}  // namespace

bool GrantsComAccess(PSECURITY_DESCRIPTOR descriptor, uint32_t userId) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
  // A null list admits everyone, while a list that is present but has no entries falls through the
  // loop and admits no one.
  if (!present || !dacl) return true;
  std::vector<security::SidBytes> sids = CallerSids(userId);
  // Order matters: a denial for Users ahead of a grant for Everyone refuses an ordinary user, and
  // the reverse order admits the same user.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Inherit-only entries apply to child objects, not to this one. One bit in common with
    // kComAccess is enough for an entry to count.
    if ((entry->Header.AceFlags & INHERIT_ONLY_ACE) || !(entry->Mask & kComAccess)) continue;
    bool names = false;
    for (security::SidBytes& sid : sids) names = names || EqualSid(security::SidOfAce(ace), sid.data());
    if (!names) continue;
    if (entry->Header.AceType == ACCESS_DENIED_ACE_TYPE) return false;
    if (entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE) return true;
  }
  return false;
}

namespace detail {

bool AdmitsCaller(uint32_t userId) {
  SecurityState& state = State();
  // Held through the whole check, since it reads the vector's bytes in place and ResetSecurity may
  // clear them.
  std::lock_guard<std::mutex> guard(state.lock);
  return state.descriptor.empty() || GrantsComAccess(state.descriptor.data(), userId);
}

void ResetSecurity() {
  SecurityState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.initialised = false;
  state.descriptor.clear();
}

}  // namespace detail
}  // namespace lmn45::com

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD,
                             void*, DWORD, void*) {
  // The copy is made before the lock is taken, so an invalid descriptor returns E_INVALIDARG
  // without using up the one call.
  std::vector<BYTE> copy;
  if (pSecDesc) {
    if (!IsValidSecurityDescriptor(pSecDesc)) return E_INVALIDARG;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(pSecDesc, &control, &revision)) return E_INVALIDARG;
    // Self-relative bytes can be copied as one block. An absolute descriptor holds pointers into
    // the caller's memory and has to be packed first.
    if (control & SE_SELF_RELATIVE) {
      const BYTE* bytes = static_cast<const BYTE*>(pSecDesc);
      copy.assign(bytes, bytes + GetSecurityDescriptorLength(pSecDesc));
    } else {
      DWORD length = 0;
      // With no buffer this call only reports the length needed, so its result is not checked.
      MakeSelfRelativeSD(pSecDesc, nullptr, &length);
      copy.resize(length);
      if (!MakeSelfRelativeSD(pSecDesc, copy.data(), &length)) return E_INVALIDARG;
    }
  }
  lmn45::com::SecurityState& state = lmn45::com::State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.initialised) return RPC_E_TOO_LATE;
  state.initialised = true;
  state.descriptor = std::move(copy);
  return S_OK;
}
