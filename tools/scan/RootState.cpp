/*
 * Asks the root's service manager about itself and its services, and words the answers for
 * messages. Each query opens its own handles and closes them before it returns, so no handle is
 * held between calls. InstallWait polls conditions that its caller supplies.
 */
#include "tools/scan/RootState.h"

#include "platform/clock/Clock.h"
#include "platform/fs/Root.h"
#include "platform/program/StagedRoot.h"

namespace lmn45::tools {

std::string RootWithoutStage() {
  if (platform::program::RootHasStagedDriveTree()) return {};
  return platform::program::NoStagedDriveTreeRefusal();
}

bool ServiceManagerRuns() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  CloseServiceHandle(manager);
  return true;
}

std::string StartManagerText() {
  return "no service manager runs in the root " + platform::fs::Root() +
         ": start it (build/plain/platform/services/lmn45scm &), which installs and starts the scanner's HAL "
         "service";
}

std::string ManagerStateText() {
  return ServiceManagerRuns() ? "the service manager of the root runs" : StartManagerText();
}

bool QueryServiceProcess(const std::wstring& name, SERVICE_STATUS_PROCESS* status) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  bool answered = false;
  if (SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS)) {
    DWORD needed = 0;
    answered = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(status),
                                    sizeof *status, &needed) != FALSE;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return answered;
}

// Returns 0 when the manager or the service gives no answer; real states start at 1
// (SERVICE_STOPPED), so the two cannot be confused.
DWORD ServiceState(const std::wstring& name) {
  SERVICE_STATUS_PROCESS status = {};
  return QueryServiceProcess(name, &status) ? status.dwCurrentState : 0;
}

bool InstallWait::Until(const std::function<bool()>& done, const std::function<bool()>& stop) {
  for (unsigned tries = 0; tries < kTries; ++tries) {
    // stop is asked before each pause and done after it, so a wait that stop ends at once returns
    // false without sleeping, and done is first tested after one pause.
    if (stop()) return false;
    Sleep(kPauseMs);
    if (done()) return true;
  }
  return false;
}

}  // namespace lmn45::tools
