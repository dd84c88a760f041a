// The service instances that a test process (or a test client) started as plain local servers:
// COM starts one for the first object of its class as a child of the caller. They are found and
// held while they run, so that their exit codes can be read once the caller has released its
// objects.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc::testing {

class LocalServers {
 public:
  LocalServers();  // finds and opens this process's running service children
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
