// What the user of the calling client may do with the service's help: the service runs with
// rights of its own, so a path or a shared buffer that a client names is used only when that
// client's user (the connection's peer credentials) could use it itself.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The host user of the client whose call runs now; the service's own user for an in-process
// call.
uid_t CallingUser();

// Whether the user may read the file at the host path (every folder on the way searchable).
bool UserMayReadFile(uid_t user, const std::string& hostPath);
// Whether the user may write into the folder at the host path, or create it: the nearest
// folder of the path that exists must be writable and searchable by the user.
bool UserMayWriteFolder(uid_t user, const std::string& hostPath);

// Whether the mapping's memory belongs to the user.
bool MappingOwnedBy(HANDLE mapping, uid_t user);

}  // namespace lmn45::halsvc
