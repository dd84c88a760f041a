// What the user of the calling client may do with the service's help: the service runs with
// rights of its own, so a path or a shared buffer that a client names is used only when that
// client's user (the connection's peer credentials) could use it itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/NamedObject.h"

namespace lmn45::halsvc {

// The host user of the client whose call runs now; the service's own user for an in-process
// call.
uid_t CallingUser();

// Whether the user may read the file at the host path (every folder on the way searchable).
bool UserMayReadFile(uid_t user, const std::string& hostPath);
// Whether the user may write into the folder at the host path, or create it: the nearest
// folder of the path that exists must be writable and searchable by the user.
bool UserMayWriteFolder(uid_t user, const std::string& hostPath);

// While it lives, the calling thread finds session-local names (a client's buffers) in the
// session of the calling client's user, whatever the client's session: the service runs in its
// own. Who may open what there stays as it was.
class InCallersSession {
 public:
  InCallersSession() : m_session(CallingUser()) {}

 private:
  lmn45::platform::SessionOfUser m_session;
};

// A client's named mapping, found in the client's session and opened for reading and writing
// only when its memory belongs to the calling client's user: handle (the caller closes it) or null, with error the failed open's
// last Win32 error as an HRESULT (E_OUTOFMEMORY when there is none) or, with othersMemory set,
// E_ACCESSDENIED for the mapping of another user.
struct CallersMapping {
  HANDLE handle = nullptr;
  HRESULT error = S_OK;
  bool othersMemory = false;
};
CallersMapping OpenCallersMapping(const wchar_t* name);

// While it lives, the calling thread uses files as the user (its file-system user, group and
// supplementary groups are the user's; other threads keep the service's): the kernel then
// decides what the work may read, make, replace and follow, as for the user itself, with no
// time between a check and the use. Nothing changes for the service's own user.
class ActingAsUser {
 public:
  explicit ActingAsUser(uid_t user);
  ~ActingAsUser();
  ActingAsUser(const ActingAsUser&) = delete;
  ActingAsUser& operator=(const ActingAsUser&) = delete;
  // False when the thread could not take the user's identity (an unknown user, or a service
  // without the right to): then the work must not be done.
  bool Acting() const { return m_acting; }

 private:
  bool m_acting = false;
  bool m_changed = false;
  uid_t m_user = 0;
  gid_t m_group = 0;
  std::vector<gid_t> m_groups;  // the thread's own, given back at the end
};

}  // namespace lmn45::halsvc
