// The local servers (the service instances, or another test server) that a test process (or a
// test client) started: COM starts one for the first object of its class as a child of the
// caller. They are found and
// held while they run, so that their exit codes can be read once the caller has released its
// objects.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc::testing {

class LocalServers {
 public:
  // Finds and opens this process's running children whose program name begins with program
  // (by default the service instances, lmn45halsvc_NNNN_d).
  explicit LocalServers(const char* program = "lmn45halsvc");
  ~LocalServers();
  LocalServers(const LocalServers&) = delete;
  LocalServers& operator=(const LocalServers&) = delete;

  bool Empty() const { return m_processes.empty(); }
  // Waits (bounded) for each to end: their exit codes, STILL_ACTIVE for one that runs on.
  std::vector<DWORD> WaitForEnd();

 private:
  std::vector<HANDLE> m_processes;
};

}  // namespace lmn45::halsvc::testing
