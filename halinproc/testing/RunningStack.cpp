/*
 * Runs a service manager and one simulator per scanner as child processes, and takes them down
 * again while collecting what ended badly. Plug() is the way in: it starts a simulator, polls the
 * device keys until one names the serial and its classes, then polls the manager until the service
 * runs. The service name it finds goes into m_services, the list that the stop path walks.
 * Services are stopped through the manager, so the manager has to go last. Failures are gathered
 * as text, so one bad ending does not keep the rest from being stopped.
 */
#include "halinproc/testing/RunningStack.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <thread>

#include "platform/base/Utf.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/services/ScmWire.h"
#include "platform/services/Services.h"

namespace lmn45::halinproc::testing {
namespace {

using lmn45::platform::pnp::ReadImageClassDeviceString;
using lmn45::testing::ProgramProcess;

// Plug() lowers both the serial and the device path with this, so that their case does not matter
// in the search.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A service that does not exist yet, or is still starting, gives false, so Plug() can simply ask
// again.
bool ServiceRuns(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
  bool runs = service && lmn45::testing::QueryStatus(service).dwCurrentState == SERVICE_RUNNING;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return runs;
}

// The first line of a sanitizer's report of a fault (AddressSanitizer, LeakSanitizer,
// UndefinedBehaviorSanitizer) in the output the manager keeps of a service, "" when none.
std::string SanitizerReport(const std::wstring& service) {
  // A log that cannot be opened yields no lines and so counts as holding no report.
  std::ifstream log(lmn45::platform::services::ScmFolder() + "/log/" + lmn45::platform::ToUtf8(service) + ".log");
  static const char* const kReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                         "SUMMARY: UndefinedBehaviorSanitizer"};
  for (std::string line; std::getline(log, line);) {
    for (const char* report : kReports) {
      if (line.find(report) != std::string::npos) return line;
    }
  }
  return {};
}

// Stops the service through the manager (bounded waits): "" when it ended cleanly, else how it
// ended.
std::string StopService(const std::wstring& name) {
  const std::string text = lmn45::platform::ToUtf8(name);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS) : nullptr;
  // Also reached when the manager itself could not be opened. GetLastError() is read before the
  // manager's handle is closed, as that call may change it.
  if (service == nullptr) {
    std::string error = "the service " + text + " cannot be opened (error " + std::to_string(GetLastError()) + ")";
    if (manager) CloseServiceHandle(manager);
    return error;
  }
  SERVICE_STATUS_PROCESS status = lmn45::testing::QueryStatus(service);
  // Taken before the stop, because a stopped service may no longer name its process. With 0 the
  // waits for the process below are skipped.
  const pid_t process = static_cast<pid_t>(status.dwProcessId);
  // A service that has already stopped gets no control, but its recorded exit code and its log are
  // still checked.
  if (status.dwCurrentState != SERVICE_STOPPED) {
    SERVICE_STATUS stopping{};
    ControlService(service, SERVICE_CONTROL_STOP, &stopping);
  }
  const bool stopped = lmn45::testing::WaitForState(service, SERVICE_STOPPED);
  status = lmn45::testing::QueryStatus(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!stopped) return "the service " + text + " did not stop";
  if (status.dwWin32ExitCode != 0) {
    return "the service " + text + " ended with error " + std::to_string(status.dwWin32ExitCode) + " (exit code " +
           std::to_string(status.dwServiceSpecificExitCode) + ")";
  }
  // Its process may still be ending: what runs at its exit comes after it reported its stop.
  for (int look = 0; look < 3000 && process > 0 && lmn45::testing::ProcessAlive(process); ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 3000 looks 10 ms apart, some 30 seconds, so this look tells an
  // ended process from one that hangs.
  if (process > 0 && lmn45::testing::ProcessAlive(process)) return "the process of the service " + text + " did not end";
  // Read only once the process is gone, since a report written during its exit would be missed
  // before that.
  if (std::string report = SanitizerReport(name); !report.empty()) return "the service " + text + ": " + report;
  return {};
}

void Append(std::string* failures, const std::string& failure) {
  if (failure.empty()) return;
  if (!failures->empty()) *failures += "\n";
  *failures += failure;
}

}  // namespace

std::wstring BindingDocument(const std::wstring& halClsid) {
  return L"<HAL_CLSID>\r\n\t" + halClsid + L"\r\n</HAL_CLSID>";
}

RunningStack::RunningStack(const std::string& programTree) : m_programTree(programTree) {
  // Kept only if its first line is "ready". Otherwise m_manager stays null, Started() is false and
  // the stop path has nothing to do.
  auto manager = std::make_unique<ProgramProcess>(Program("platform/services/lmn45scm"), std::vector<std::string>{});
  if (manager->ReadLine() == "ready") m_manager = std::move(manager);
}

RunningStack::~RunningStack() {
  // After an explicit Stop() the lists are empty and the manager is null, so this second call
  // returns "" and reports nothing twice.
  std::string failures = Stop();
  EXPECT_EQ(failures, "") << "the running stack did not end cleanly";
}

std::string RunningStack::Stop() {
  std::string failures;
  for (auto& simulator : m_simulators) {
    if (int code = simulator->Stop(SIGTERM); code != 0)
      Append(&failures, "a simulator ended with exit code " + std::to_string(code));
  }
  m_simulators.clear();
  Append(&failures, StopServicesAndManager());
  return failures;
}

void RunningStack::StopManager() {
  std::string failures = StopServicesAndManager();
  EXPECT_EQ(failures, "") << "the service manager or a service instance did not end cleanly";
}

std::string RunningStack::StopServicesAndManager() {
  if (!m_manager) return {};
  std::string failures;
  for (const std::wstring& service : m_services) Append(&failures, StopService(service));
  m_services.clear();
  if (int code = m_manager->Stop(SIGTERM); code != 0)
    Append(&failures, "the service manager ended with exit code " + std::to_string(code));
  m_manager.reset();
  return failures;
}

bool RunningStack::Plug(const std::string& serial, const std::vector<std::string>& options, StackScanner* scanner,
                        std::string* error) {
  std::vector<std::string> args = {"--serial", serial};
  args.insert(args.end(), options.begin(), options.end());
  auto simulator = std::make_unique<ProgramProcess>(Program("sim/daemon/lmn45sim"), args);
  if (simulator->ReadLine() != "ready " + serial) {
    *error = "the simulator " + serial + " did not get ready";
    return false;
  }
  // Kept before the search below, so that Stop() also ends a simulator whose service never comes
  // up.
  m_simulators.push_back(std::move(simulator));
  const std::wstring wideSerial = Lower(lmn45::platform::FromUtf8(serial));
  // Bounded: the installation runs the service's registration and start, a few seconds at most.
  // First the scanner's device key with its classes, then its service running: each look asks
  // only what is still missing, as the looks share the machine with what they wait for.
  StackScanner found;
  for (int turn = 0; turn < 3000 && found.serviceName.empty(); ++turn) {
    if (turn > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& device : lmn45::platform::pnp::InstalledDevices()) {
      const std::wstring path = ReadImageClassDeviceString(device.number, L"SymbolicName");
      // The number signs on both sides make the serial match as a whole: "#12#" is not found in
      // "#123#".
      if (Lower(path).find(L"#" + wideSerial + L"#") == std::wstring::npos) continue;
      std::wstring clsid = ReadImageClassDeviceString(device.number, L"HAL_CLSID");
      // The installation may still be filling this key; without both classes it is passed over and
      // looked at again in the next turn.
      if (clsid.empty() || ReadImageClassDeviceString(device.number, L"INPROC_CLSID").empty()) continue;
      std::wstring halPath = ReadImageClassDeviceString(device.number, L"HAL_PATH");
      std::wstring name = halPath.substr(halPath.rfind(L'\\') + 1);
      // The service name is the file name without its extension: "C:\hal\Svc1.exe" gives
      // "Svc1.exe", then "Svc1". An empty HAL_PATH gives an empty name, which keeps the outer loop
      // looking.
      found = StackScanner{serial, clsid, name.substr(0, name.rfind(L'.'))};
      break;
    }
  }
  for (int turn = 0; turn < 3000 && !found.serviceName.empty(); ++turn) {
    if (ServiceRuns(found.serviceName)) {
      *scanner = found;
      // Plugging a serial again can find the same service, which must be listed once so that it is
      // stopped once.
      if (std::find(m_services.begin(), m_services.end(), found.serviceName) == m_services.end())
        m_services.push_back(found.serviceName);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "the service instance of " + serial + " did not come up";
  return false;
}

int RunningStack::SimCtl(const std::string& serial, const std::vector<std::string>& request, std::string* output) {
  std::vector<std::string> args = {"--serial", serial};
  args.insert(args.end(), request.begin(), request.end());
  std::string text;
  // This path does not go through Program(), so the program tree given to the constructor has no
  // effect on it.
  int code = lmn45::testing::RunProgram("tools/simctl/lmn45simctl", args, text);
  if (output) *output = text;
  return code;
}

}  // namespace lmn45::halinproc::testing
