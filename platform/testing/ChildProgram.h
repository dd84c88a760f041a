// Starts a program for a test as a child that ends with the test: the child gets a signal when
// the thread that started it ends, so a test process that is killed or aborts leaves none of
// its simulators, managers or clients running. (The signal follows the starting thread, not the
// process: start children from the thread that outlives them, as fixtures do.)
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lmn45::testing {

struct ChildProgram {
  std::string path;               // the program file
  std::vector<std::string> args;  // its arguments after the program's own name (argv[0] = path)
  // Descriptors the child takes as its standard input, output and error; -1 keeps the test's.
  int in = -1, out = -1, err = -1;
  int deathSignal = 0;  // the signal it gets when the starting thread ends (SIGTERM, SIGKILL)
  uid_t asUser = 0;     // when not 0, the child takes that user (and group) id first
};

// Starts the child with the test's environment: its process id, or -1 when it cannot be
// started (no such program, not executable, ...) with errno set.
pid_t StartChild(const ChildProgram& child);

// fork() for a child that runs the test's own code and ends with _exit: as fork() it answers 0
// in the child and the child's process id (or -1) in the test. The child takes the user (and
// group) id asUser first when it is not 0, then gets deathSignal when the forking thread ends;
// a child that cannot do either ends at once with exit code 127.
pid_t ForkChild(int deathSignal, uid_t asUser = 0);

}  // namespace lmn45::testing
