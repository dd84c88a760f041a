// Test support for named mappings seen from outside: where a name's object file and its segment
// lie in the current root, and a child that holds a mapping until it is told to end or killed.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/fs/Root.h"
#include "platform/sync/NamedObject.h"

namespace lmn45::testing {

// The object file of the plain name (letters and digits) in the "Global\" namespace.
inline std::string GlobalObjectFile(const std::string& name) {
  char resolved[PATH_MAX];
  if (realpath(lmn45::platform::fs::Root().c_str(), resolved) == nullptr) return std::string();
  return std::string(resolved) + "/kernel/Global/" + name;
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
