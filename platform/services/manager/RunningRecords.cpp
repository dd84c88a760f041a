#include "platform/services/manager/RunningRecords.h"

#include <fstream>
#include <sstream>

#include "platform/base/Utf.h"
#include "platform/fs/SharedFolder.h"
#include "platform/services/ScmWire.h"

namespace lmn45::platform::services {
namespace {

// The status fields in their order.
DWORD SERVICE_STATUS_PROCESS::* const kStatusFields[] = {
    &SERVICE_STATUS_PROCESS::dwServiceType,      &SERVICE_STATUS_PROCESS::dwCurrentState,
    &SERVICE_STATUS_PROCESS::dwControlsAccepted, &SERVICE_STATUS_PROCESS::dwWin32ExitCode,
    &SERVICE_STATUS_PROCESS::dwServiceSpecificExitCode, &SERVICE_STATUS_PROCESS::dwCheckPoint,
    &SERVICE_STATUS_PROCESS::dwWaitHint,         &SERVICE_STATUS_PROCESS::dwProcessId,
    &SERVICE_STATUS_PROCESS::dwServiceFlags};

}  // namespace

constexpr char kRunningRecordsName[] = "running";

std::string RunningRecordsPath() { return ScmFolder() + "/" + kRunningRecordsName; }

// One line a service: name, process id, start time and the nine status fields, separated by
// tabs (service names hold no control characters).
std::vector<RunningRecord> LoadRunningRecords() {
  std::vector<RunningRecord> records;
  std::ifstream file(RunningRecordsPath());
  std::string line;
  while (std::getline(file, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    RunningRecord record;
    record.name = FromUtf8(line.substr(0, tab));
    std::istringstream fields(line.substr(tab + 1));
    long long pid = 0;
    fields >> pid >> record.startTime;
    for (auto field : kStatusFields) fields >> record.status.*field;
    if (!fields || pid <= 0) continue;
    record.pid = static_cast<pid_t>(pid);
    records.push_back(record);
  }
  return records;
}

void SaveRunningRecords(const std::vector<RunningRecord>& records) {
  std::ostringstream text;
  for (const auto& record : records) {
    text << ToUtf8(record.name) << '\t' << record.pid << ' ' << record.startTime;
    for (auto field : kStatusFields) text << ' ' << record.status.*field;
    text << '\n';
  }
  // The manager's own folder: the records are written new and moved into place, whatever the umask.
  fs::FileDescriptor folder = fs::OpenOwnFolder(kScmFolderName, kScmFolderMode);
  if (folder.Valid()) fs::ReplaceFileIn(folder.Get(), kRunningRecordsName, text.str(), 0644);
}

}  // namespace lmn45::platform::services
