// The security of named objects (events, semaphores, mutexes, file mappings) in the root.
//
// The convention of this system: every named object it creates gets a descriptor that lets
// the creating user (the service), SYSTEM, administrators and every authenticated user open,
// wait on and signal it. Such an object is open to every local user of the host.
//
// The host stands in for the list's checks at a coarse grain: an object whose descriptor has
// a null list, or a list with an allowed entry for everyone, authenticated users, users or
// interactive users, is open to every local user; any other descriptor, and none, leaves it to
// the creating user and root.
#pragma once

#include "platform/security/SecurityDescriptor.h"

namespace lmn45::security {

// The self-relative descriptor of the convention (owner and group: the caller's token user
// and primary group; its list: allowed entries with GENERIC_ALL for the token user, SYSTEM,
// administrators and authenticated users), made once per process and kept for its life.
PSECURITY_DESCRIPTOR NamedObjectSecurityDescriptor();

// Whether an object created with these attributes (may be null) is open to every local user.
bool OpensToEveryLocalUser(const SECURITY_ATTRIBUTES* attributes);

}  // namespace lmn45::security
