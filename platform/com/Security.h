// Process-wide COM security: CoInitializeSecurity records the security descriptor that decides
// which users may call this process's objects from other processes. A caller whose user the
// descriptor does not admit gets E_ACCESSDENIED for every request on its connection. Without a
// recorded descriptor every local user is admitted. Authentication and impersonation levels are
// recorded, not enforced (every connection is local and carries its peer's credentials).
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

typedef void* PSECURITY_DESCRIPTOR;
struct SOLE_AUTHENTICATION_SERVICE;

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

// Once per process: a second call answers RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc, SOLE_AUTHENTICATION_SERVICE* asAuthSvc,
                             void* pReserved1, DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);

namespace lmn45::com {

// Decides whether descriptor admits the host user userId to call (COM access).
using CallerAdmission = bool (*)(PSECURITY_DESCRIPTOR descriptor, uint32_t userId);
// Installs the decision (null: the built-in one, which admits only this process's own user
// while a descriptor is recorded).
void SetCallerAdmission(CallerAdmission admission);

namespace detail {
// Whether the recorded descriptor admits userId.
bool AdmitsCaller(uint32_t userId);
// Forgets the recorded descriptor (tests of one process).
void ResetSecurity();
}  // namespace detail

}  // namespace lmn45::com
