// What lmn45scan finds in its root before and around a scan, told as what to do: whether the
// root holds the staged drive tree, whether its service manager runs, in what state a scanner's
// HAL service instance is, and the bounded wait for a scanner whose installation is under way.
#pragma once

#include <functional>
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/services/Services.h"

namespace lmn45::tools {

// The Windows path of the driver, which the staged drive tree holds.
inline constexpr wchar_t kDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";

// Empty when the root holds the staged drive tree; else what is missing and how to make one.
std::string RootWithoutStage();
// Whether the root's service manager (lmn45scm) answers.
bool ServiceManagerRuns();
// "no service manager runs in the root ...: start lmn45scm (...)".
std::string StartManagerText();
// Whether the root's service manager runs, told beside a scanner that is not attached: "the
// service manager of the root runs", or StartManagerText.
std::string ManagerStateText();
// The status of the service as the manager answers it; false when the manager has no such
// service or does not answer.
bool QueryServiceProcess(const std::wstring& name, SERVICE_STATUS_PROCESS* status);
// The state of the service (SERVICE_RUNNING, ...); 0 when the manager has no such service or
// does not answer.
DWORD ServiceState(const std::wstring& name);

// The wait for a scanner whose installation is under way: up to kTries tries kPauseMs apart.
struct InstallWait {
  static constexpr unsigned kTries = 150;
  static constexpr DWORD kPauseMs = 200;
  // Tries until done() answers true, or the tries are spent, or stop() does; whether done.
  static bool Until(const std::function<bool()>& done, const std::function<bool()>& stop);
  // The seconds the tries take, for the line that says the wait.
  static unsigned Seconds() { return kTries * kPauseMs / 1000; }
};

}  // namespace lmn45::tools
