// The root folder: where everything the Windows platform would keep lives (registry store,
// drive tree, sockets, the namespace of named objects).
#pragma once

#include <sys/types.h>

#include <string>

namespace lmn45::platform::fs {

// $LMN45_ROOT, read on every call so that a test may name a fresh root at any time. When it
// is unset or empty: $XDG_DATA_HOME/lmn45, else $HOME/.local/share/lmn45, else
// /tmp/lmn45-<uid>. Never created here; never ends with a slash (unless it is "/").
std::string Root();

// Sets $LMN45_ROOT for the process (null: removes it) in step with Root() on other threads: a
// test names a fresh root while threads that it started before may be looking the root up.
void SetRootVariable(const char* path);

// The owner of the root folder (the superuser's when it cannot be looked at).
uid_t RootOwner();
// Whether what the user made in the root is trusted as the root's own (a device endpoint, a
// server): the superuser's and the root folder owner's are.
bool IsRootKeeper(uid_t user);

// The host folder of a drive's tree: Root() + "/drive_" + the lower-case letter.
std::string DriveFolder(wchar_t driveLetter);

}  // namespace lmn45::platform::fs
