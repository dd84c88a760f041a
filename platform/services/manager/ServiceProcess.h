// Service processes: starting a service's binary and knowing a process again by its process
// id and start time (a process id alone may have been reused).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::platform::services {

struct ServiceProcess {
  pid_t pid = 0;
  int pidfd = -1;          // readable once the process has ended
  uint64_t startTime = 0;  // clock ticks after boot (/proc/<pid>/stat)
  bool child = false;      // started by this process: its exit code can be collected
};

// Starts the program that the ImagePath's command line names (found through the drive tree
// as CreateProcessW finds it) with LMN45_SCM_SERVICE naming the service, its standard input
// from /dev/null and its output appended to logPath. ERROR_SUCCESS, or ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT.
DWORD StartServiceProcess(const std::wstring& serviceName, const std::wstring& imagePath, const std::string& logPath,
                          ServiceProcess& process);

// The start time of a live process, 0 when there is none (or only its zombie).
uint64_t ProcessStartTime(pid_t pid);
// The process again when it still lives with that start time: its pidfd, else false.
bool FindProcess(pid_t pid, uint64_t startTime, ServiceProcess& process);
// After the pidfd turned readable: the exit code of a child (128 + the signal that ended it),
// 0 for a process that is not a child. Closes the pidfd.
DWORD CollectExit(ServiceProcess& process);
// Ends the process at once (SIGKILL).
void KillProcess(const ServiceProcess& process);

}  // namespace lmn45::platform::services
