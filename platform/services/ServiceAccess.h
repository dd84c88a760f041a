// The access rights of manager and service handles: generic rights mapped to specific ones,
// the right each control needs, and what a caller may be granted.
#pragma once

#include "platform/services/Services.h"

namespace lmn45::platform::services {

// GENERIC_* bits turned into the manager's or a service's specific rights.
DWORD MapManagerAccess(DWORD desired);
DWORD MapServiceAccess(DWORD desired);
// The right that ControlService needs for a control, or 0 for a control a client cannot send.
DWORD ControlAccess(DWORD control);
// What a caller may hold: everything for root and the owner of the root, the reading and
// querying rights for everyone else.
DWORD AllowedManagerAccess(bool privileged);
DWORD AllowedServiceAccess(bool privileged);

}  // namespace lmn45::platform::services
