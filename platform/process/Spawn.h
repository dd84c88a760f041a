// Starting a host program: a fork whose child takes the working folder, a process group of its
// own when asked, the default handling of every signal with none blocked, then execs the
// program. The child tells the parent why its exec failed through a close-on-exec pipe, so
// every start failure is the caller's error, never an ended child. (posix_spawn learns it
// through memory that a vfork child shares with its parent; under qemu-user the vfork is a
// fork, so there its failed exec looks like a program that ended with 127.)
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lmn45::process {

struct SpawnRequest {
  std::string program;                   // host path
  std::vector<std::string> arguments;    // argv, its first word included
  std::vector<std::string> environment;  // "NAME=value"
  std::string folder;                    // the working folder; empty: the caller's
  bool newGroup = false;                 // a process group of its own
};

// 0 with *pid set, or the errno of the step that failed.
int Spawn(SpawnRequest request, pid_t* pid);

}  // namespace lmn45::process
