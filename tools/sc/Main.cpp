// lmn45sc: the operator's tool for the services of the root ($LMN45_ROOT), through lmn45scm.
//
//   lmn45sc query [NAME]           the status of one service, or of every service
//   lmn45sc start NAME [ARG...]    start it (the arguments reach its ServiceMain)
//   lmn45sc stop NAME              send it STOP
//   lmn45sc config NAME            its configuration
//   lmn45sc delete NAME            delete it (when it runs: once it has stopped); a scanner's
//                                  service instance is stopped and goes with its registration
//                                  and its copy of the program
//   lmn45sc power suspend|resume|resume-critical|status-change
//   lmn45sc session EVENT [ID]     EVENT: console-connect, console-disconnect, remote-connect,
//                                  remote-disconnect, logon, logoff, lock, unlock; ID: the
//                                  session, by default the console session; a console
//                                  connect makes ID the console session, a disconnect of the
//                                  console session leaves nobody at the console
//
// It prints what the manager answers; it exits with 0 on success, 1 when the manager refused
// or failed (the Windows error code is printed), 2 for a wrong command line (the wrong word is
// named, with a hint to --help).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/DeviceInstallation.h"
#include "platform/base/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/process/Process.h"
#include "platform/program/CommandLine.h"
#include "platform/program/StagedRoot.h"
#include "platform/services/Services.h"
#include "platform/session/Session.h"
#include "tools/sc/ScText.h"

using lmn45::platform::FromUtf8;
using namespace lmn45::tools::sc;

namespace {

struct NamedCode {
  const char* name;
  DWORD code;
};

const NamedCode kPowerEvents[] = {{"suspend", PBT_APMSUSPEND},
                                  {"resume", PBT_APMRESUMEAUTOMATIC},
                                  {"resume-critical", PBT_APMRESUMECRITICAL},
                                  {"status-change", PBT_APMPOWERSTATUSCHANGE}};

const NamedCode kSessionEvents[] = {{"console-connect", WTS_CONSOLE_CONNECT},
                                    {"console-disconnect", WTS_CONSOLE_DISCONNECT},
                                    {"remote-connect", WTS_REMOTE_CONNECT},
                                    {"remote-disconnect", WTS_REMOTE_DISCONNECT},
                                    {"logon", WTS_SESSION_LOGON},
                                    {"logoff", WTS_SESSION_LOGOFF},
                                    {"lock", WTS_SESSION_LOCK},
                                    {"unlock", WTS_SESSION_UNLOCK}};

const char kUsage[] =
    "usage: lmn45sc query [NAME]\n"
    "       lmn45sc start NAME [ARG...]\n"
    "       lmn45sc stop NAME\n"
    "       lmn45sc config NAME\n"
    "       lmn45sc delete NAME\n"
    "       lmn45sc power suspend|resume|resume-critical|status-change\n"
    "       lmn45sc session console-connect|console-disconnect|remote-connect|remote-disconnect|\n"
    "                       logon|logoff|lock|unlock [ID]\n"
    "       lmn45sc --help\n"
    "The operator's tool for the services of the root $LMN45_ROOT, through its lmn45scm.\n"
    "Exit codes: 0 done, 1 the manager refused or failed (its Windows error is printed), 2 wrong\n"
    "command line.\n";

int Wrong(const std::string& what) { return lmn45::platform::program::WrongCommandLine("lmn45sc", what); }

// A command with too few or too many words: "stop needs one service name", "stop takes one
// service name, not 'a b'".
int WrongCount(const std::string& command, const std::string& takes, const std::vector<std::string>& args) {
  std::string words;
  for (const std::string& arg : args) words += (words.empty() ? "" : " ") + arg;
  if (args.empty()) return Wrong(command + " needs " + takes);
  return Wrong(command + " takes " + takes + ", not '" + words + "'");
}

template <size_t N>
std::string Names(const NamedCode (&table)[N]) {
  std::string names;
  for (const auto& entry : table) names += (names.empty() ? "" : "|") + std::string(entry.name);
  return names;
}

int Failed(const char* call, DWORD error) {
  std::fprintf(stderr, "lmn45sc: %s failed: %s\n", call, ErrorText(error).c_str());
  return 1;
}

template <size_t N>
bool Lookup(const NamedCode (&table)[N], const std::string& name, DWORD& code) {
  for (const auto& entry : table) {
    if (name == entry.name) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

struct ScHandleCloser {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScPtr = std::unique_ptr<SC_HANDLE__, ScHandleCloser>;

// The service opened with the rights the command needs; null after printing the failure.
ScPtr OpenNamed(const std::string& name, DWORD managerAccess, DWORD serviceAccess) {
  lmn45::platform::program::SayDefaultRoot("lmn45sc");
  ScPtr manager(OpenSCManagerW(nullptr, nullptr, managerAccess));
  if (!manager) {
    Failed("OpenSCManager", GetLastError());
    return nullptr;
  }
  ScPtr service(OpenServiceW(manager.get(), FromUtf8(name).c_str(), serviceAccess));
  if (!service) Failed("OpenService", GetLastError());
  return service;
}

bool PrintStatus(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                            &needed)) {
    Failed("QueryServiceStatusEx", GetLastError());
    return false;
  }
  std::fputs(StatusText(FromUtf8(name), status).c_str(), stdout);
  return true;
}

int Query(const std::vector<std::string>& args) {
  if (args.size() > 1) return WrongCount("query", "at most one service name", args);
  if (args.size() == 1) {
    ScPtr service = OpenNamed(args[0], SC_MANAGER_CONNECT, SERVICE_QUERY_STATUS);
    return service && PrintStatus(service.get(), args[0]) ? 0 : 1;
  }
  lmn45::platform::program::SayDefaultRoot("lmn45sc");
  std::vector<lmn45::platform::services::ServiceListEntry> services;
  DWORD error = lmn45::platform::services::ListServices(services);
  if (error != ERROR_SUCCESS) {
    Failed("EnumServicesStatus", error);
    // A mistyped root has neither a manager nor a staged drive tree: the second is the cause.
    lmn45::platform::program::SayWhenUnstaged("lmn45sc");
    return 1;
  }
  for (size_t i = 0; i < services.size(); ++i) {
    if (i > 0) std::fputs("\n", stdout);
    std::fputs(StatusText(services[i].name, services[i].status).c_str(), stdout);
  }
  // No service at all is what a root without its staged drive tree gives: the cause is named.
  if (services.empty()) lmn45::platform::program::SayWhenUnstaged("lmn45sc");
  return 0;
}

int Start(const std::vector<std::string>& args) {
  if (args.empty()) return WrongCount("start", "a service name", args);
  ScPtr service = OpenNamed(args[0], SC_MANAGER_CONNECT, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) return 1;
  std::vector<std::wstring> words;
  for (size_t i = 1; i < args.size(); ++i) words.push_back(FromUtf8(args[i]));
  std::vector<LPCWSTR> argv;
  for (const auto& word : words) argv.push_back(word.c_str());
  if (!StartServiceW(service.get(), static_cast<DWORD>(argv.size()), argv.empty() ? nullptr : argv.data())) {
    return Failed("StartService", GetLastError());
  }
  return PrintStatus(service.get(), args[0]) ? 0 : 1;
}

int Stop(const std::vector<std::string>& args) {
  if (args.size() != 1) return WrongCount("stop", "one service name", args);
  ScPtr service = OpenNamed(args[0], SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) return 1;
  SERVICE_STATUS status{};
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) return Failed("ControlService", GetLastError());
  return PrintStatus(service.get(), args[0]) ? 0 : 1;
}

int Config(const std::vector<std::string>& args) {
  if (args.size() != 1) return WrongCount("config", "one service name", args);
  ScPtr service = OpenNamed(args[0], SC_MANAGER_CONNECT, SERVICE_QUERY_CONFIG);
  if (!service) return 1;
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<uint64_t> buffer(needed / sizeof(uint64_t) + 1);
  auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
  if (!QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size() * sizeof(uint64_t)), &needed)) {
    return Failed("QueryServiceConfig", GetLastError());
  }
  std::fputs(ConfigText(FromUtf8(args[0]), *config).c_str(), stdout);
  return 0;
}

// A scanner's HAL service instance goes whole, through the device installation that placed it:
// its service, its registration and its copy of the program. 0 removed, 1 failed, or
// lmn45::outside::kNoInstance when the name is no instance (or no installation is staged).
int RemoveInstance(const std::string& name) {
  if (GetFileAttributesW(lmn45::outside::kDeviceInstaller) == INVALID_FILE_ATTRIBUTES) return lmn45::outside::kNoInstance;
  std::wstring commandLine = std::wstring(L"\"") + lmn45::outside::kDeviceInstaller + L"\" --remove \"" + FromUtf8(name) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return Failed("removing the instance", GetLastError());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

int Delete(const std::vector<std::string>& args) {
  if (args.size() != 1) return WrongCount("delete", "one service name", args);
  ScPtr service = OpenNamed(args[0], SC_MANAGER_CONNECT, DELETE);
  if (!service) return 1;
  if (int removed = RemoveInstance(args[0]); removed != lmn45::outside::kNoInstance) {
    if (removed == 0) std::printf("deleted %s\n", args[0].c_str());
    return removed == 0 ? 0 : 1;
  }
  if (!DeleteService(service.get())) return Failed("DeleteService", GetLastError());
  std::printf("deleted %s\n", args[0].c_str());
  return 0;
}

int Power(const std::vector<std::string>& args) {
  DWORD eventType = 0;
  if (args.size() != 1) return WrongCount("power", "one event, " + Names(kPowerEvents), args);
  if (!Lookup(kPowerEvents, args[0], eventType))
    return Wrong("power takes " + Names(kPowerEvents) + ", not '" + args[0] + "'");
  lmn45::platform::program::SayDefaultRoot("lmn45sc");
  DWORD delivered = 0;
  DWORD error = lmn45::platform::services::InjectPowerEvent(eventType, &delivered);
  if (error != ERROR_SUCCESS) return Failed("power event", error);
  std::printf("power event %u delivered to %u services\n", static_cast<unsigned>(eventType),
              static_cast<unsigned>(delivered));
  return 0;
}

int Session(const std::vector<std::string>& args) {
  DWORD eventType = 0;
  if (args.empty() || args.size() > 2)
    return WrongCount("session", "an event and at most a session id", args);
  if (!Lookup(kSessionEvents, args[0], eventType))
    return Wrong("session takes " + Names(kSessionEvents) + ", not '" + args[0] + "'");
  DWORD session = WTSGetActiveConsoleSessionId();
  if (args.size() == 2) {
    const std::string& text = args[1];
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || value > 0xFFFFFFFFul)
      return Wrong("session: the session id is a number from 0 to 4294967295, not '" + text + "'");
    session = static_cast<DWORD>(value);
  }
  lmn45::platform::program::SayDefaultRoot("lmn45sc");
  DWORD delivered = 0;
  DWORD error = lmn45::platform::services::InjectSessionChange(eventType, session, &delivered);
  if (error != ERROR_SUCCESS) return Failed("session change", error);
  std::printf("session change %u of session %u delivered to %u services\n", static_cast<unsigned>(eventType),
              static_cast<unsigned>(session), static_cast<unsigned>(delivered));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using lmn45::platform::program::IsHelp;
  if (argc < 2) return Wrong("no command: query, start, stop, config, delete, power or session");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (IsHelp(command)) return lmn45::platform::program::Help(kUsage);
  const struct {
    const char* name;
    int (*run)(const std::vector<std::string>&);
  } commands[] = {{"query", Query},   {"start", Start}, {"stop", Stop},      {"config", Config},
                  {"delete", Delete}, {"power", Power}, {"session", Session}};
  for (const auto& entry : commands) {
    if (command == entry.name) return entry.run(args);
  }
  return Wrong((command.rfind('-', 0) == 0 ? "unknown option '" : "unknown command '") + command + "'");
}
