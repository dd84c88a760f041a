// Process-wide COM security: CoInitializeSecurity keeps a copy of the security descriptor that
// decides which users may call this process's objects from other processes. A caller whose
// user the descriptor's list does not grant COM access (COM_RIGHTS_EXECUTE, or a generic right
// that includes it) gets E_ACCESSDENIED for every request on its connection. A caller's SIDs
// are its user's, Everyone, Authenticated Users, Users and Interactive, and for root also
// SYSTEM and Administrators; entries are read in order and the first that names one of them
// with the right decides. Without a recorded descriptor, or with a null list, every local user
// is admitted. Authentication and impersonation levels are recorded, not enforced (every
// connection is local and carries its peer's credentials).
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/security/SecurityDescriptor.h"

struct SOLE_AUTHENTICATION_SERVICE;

#define COM_RIGHTS_EXECUTE 1u

#define RPC_C_AUTHN_LEVEL_DEFAULT 0u
#define RPC_C_AUTHN_LEVEL_NONE 1u
#define RPC_C_AUTHN_LEVEL_CONNECT 2u
#define RPC_C_AUTHN_LEVEL_CALL 3u
#define RPC_C_AUTHN_LEVEL_PKT 4u
#define RPC_C_AUTHN_LEVEL_PKT_INTEGRITY 5u
#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6u
#define RPC_C_IMP_LEVEL_DEFAULT 0u
#define RPC_C_IMP_LEVEL_ANONYMOUS 1u
#define RPC_C_IMP_LEVEL_IDENTIFY 2u
#define RPC_C_IMP_LEVEL_IMPERSONATE 3u
#define RPC_C_IMP_LEVEL_DELEGATE 4u
#define EOAC_NONE 0x0u

#define RPC_E_TOO_LATE ((HRESULT)0x80010119u)

// Once per process: a second call answers RPC_E_TOO_LATE; E_INVALIDARG for a descriptor that is
// not valid.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc, SOLE_AUTHENTICATION_SERVICE* asAuthSvc,
                             void* pReserved1, DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);

namespace lmn45::com {

// Whether descriptor grants the host user userId COM access (the rule above).
bool GrantsComAccess(PSECURITY_DESCRIPTOR descriptor, uint32_t userId);

namespace detail {
// Whether the recorded descriptor admits userId.
bool AdmitsCaller(uint32_t userId);
// Forgets the recorded descriptor (tests of one process).
void ResetSecurity();
}  // namespace detail

}  // namespace lmn45::com
