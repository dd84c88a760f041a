// Test support for named mappings seen from outside: where a name's object file and its segment
// lie in the current root, and a child that holds a mapping until it is told to end or killed.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/fs/Root.h"
#include "platform/sync/NamedObject.h"

namespace lmn45::testing {

// The object file of the plain name (letters and digits) in the "Global\" namespace: in root's
// own folder when root made it (or, while there is none yet, when this process is root's), else
// in the shared folder.
inline std::string GlobalObjectFile(const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(lmn45::platform::fs::Root().c_str(), resolved) == nullptr) return std::string();
  const std::string ofRoot = std::string(resolved) + "/system/" + name;
  const std::string shared = std::string(resolved) + "/kernel/Global/" + name;
  if (access(ofRoot.c_str(), F_OK) == 0) return ofRoot;
  if (access(shared.c_str(), F_OK) == 0) return shared;
  return geteuid() == 0 ? ofRoot : shared;
}

// The shared-memory file of the plain name's segment.
inline std::string GlobalSegmentFile(const std::string& name) {
  return "/dev/shm" + lmn45::platform::SystemNameOf(GlobalObjectFile(name));
}

// The memory tests' child verb "hold_mapping" (tests/MappingTestSupport.cpp): hold_mapping NAME SIZE USER READY
// creates the named mapping of SIZE bytes (open to every local user), as USER ("root" or
// "nobody"), writes into it, sets the named event READY (which must be open to USER) and holds
// the mapping until it is killed.

}  // namespace lmn45::testing
