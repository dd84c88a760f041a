// Registering and unregistering one service instance: its AppID (script 101), its COM class
// (script 102) and the type libraries, the device-key values the other deliverables
// read, the AppID's launch and access permissions, and the service in the service control
// manager. Message boxes carry the service name as their title.
#pragma once

#include <vector>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/Registrar.h"
#include "platform/security/Sid.h"

namespace lmn45::halsvc {

inline constexpr WORD kAppIdScript = 101;
inline constexpr WORD kClassScript = 102;
inline constexpr wchar_t kInprocClsid[] = L"{C768205E-4E6E-4E8E-8030-93697C3943A6}";

// The replacements of the instance's registrar scripts.
Replacements RegistrarReplacements(const InstanceIdentity& identity);

// Uninstall, script 101, the AppID's LocalService value removed; as a service: LocalService,
// LaunchPermission and AccessPermission written, then Install. user is the registering user.
HRESULT RegisterAppId(const InstanceIdentity& identity, bool service, bool perUser);
HRESULT RegisterAppId(const InstanceIdentity& identity, bool service, bool perUser, const lmn45::security::SidBytes& user);
// Uninstall, LocalService removed, script 101 run backwards.
HRESULT UnregisterAppId(const InstanceIdentity& identity, bool perUser);
// Script 102, the interface type libraries and the service's own (ZELHALLMN45ServiceLib), then
// SetCLSID. Unregistration removes the class only: the libraries serve every instance.
HRESULT RegisterServer(const InstanceIdentity& identity, bool perUser);
HRESULT UnregisterServer(const InstanceIdentity& identity, bool perUser);
// The device-key values of the instance; E_FAIL when the key does not open for reading and
// writing or a value cannot be written.
HRESULT SetCLSID(const InstanceIdentity& identity);

// Creates the service unless it exists: automatic start, own process, "RPCSS" dependency.
bool Install(const InstanceIdentity& identity);
// Stops and deletes the service when it exists.
bool Uninstall(const InstanceIdentity& identity);

// The self-relative descriptor of the AppID's permissions: owner and group the user, a list
// granting COM execute to SYSTEM, administrators and authenticated users. E_INVALIDARG for an
// invalid user SID.
HRESULT BuildComPermissionDescriptor(const lmn45::security::SidBytes& user, std::vector<BYTE>* selfRelative);

}  // namespace lmn45::halsvc
