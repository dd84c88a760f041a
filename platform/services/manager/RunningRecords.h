// What the daemon knows of the services that have a process, kept in <root>/scm/running so
// that a daemon started after a killed one knows them again: each service's name, process id,
// process start time and last status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/Services.h"

namespace lmn45::platform::services {

struct RunningRecord {
  std::wstring name;
  pid_t pid = 0;
  uint64_t startTime = 0;
  SERVICE_STATUS_PROCESS status{};
};

std::string RunningRecordsPath();
// Malformed lines are skipped.
std::vector<RunningRecord> LoadRunningRecords();
// Replaces the file in one step.
void SaveRunningRecords(const std::vector<RunningRecord>& records);

}  // namespace lmn45::platform::services
