// Internal to the COM stand-in: who may serve a class, and the folder of the root that holds
// its socket and its locks (ClassLocks.h). A class's folder is writable only by users who may
// serve the classes kept there, so that nobody else can take a class's name or hold its locks;
// and a client checks, by the connection's peer credentials, that the server it reached runs as
// one of them.
//
// - A class of a service (its AppID names a LocalService) and a class of the machine
//   (HKLM\Software\Classes) are served by the root's administrators: root, and the owner of
//   the root folder (as whom the service control manager runs its services). Their folder is
//   $LMN45_ROOT/com (an administrator's, 0755).
// - A class of one user (HKCU\Software\Classes) is served by that user or an administrator,
//   from $LMN45_ROOT/com/users/<uid> (the user's, 0700); com/users is open to every user
//   (01777), so that each may make a folder of its own there.
// - A class that the registry does not name (one only registered by a running process) is
//   taken as a class of the calling user.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/com/Unknown.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::com::detail {

struct ClassHome {
  static constexpr uid_t kAdministrators = static_cast<uid_t>(-1);
  uid_t user = kAdministrators;  // the user of a per-user folder; kAdministrators: the machine's
};

// Root, or the owner of the root folder.
bool IsAdministrator(uid_t uid);

// The home of the class as this process's user sees the registry.
ClassHome HomeOf(REFCLSID clsid);
// Whether uid may serve the classes of the home.
bool MayServe(const ClassHome& home, uid_t uid);
// The socket path of the class in its home.
std::string SocketPathIn(const ClassHome& home, REFCLSID clsid);
// The home whose folder holds the socket path; false when the path lies in no class folder.
bool HomeOfSocketPath(const std::string& path, ClassHome* home);

// The home's folder, made when missing with make (by a user who may serve there). A folder
// that a user who may not serve there owns or may write is refused (EACCES); one of this
// process's user that others may write (made so before) is closed to them.
platform::fs::FileDescriptor OpenClassFolder(const ClassHome& home, bool make);

// Whether the server on the connection fd, reached at the socket path, runs as a user who may
// serve there; a refused server is written to the event log.
bool CheckServer(int fd, const std::string& path);
// Whether this process's user may offer the class; a refusal is written to the event log.
bool MayRegister(REFCLSID clsid);

}  // namespace lmn45::com::detail
