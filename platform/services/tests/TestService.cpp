// A tiny service for the manager's tests. It appends one line per thing that happens to
// <root>/testsvc/<service name>.log (lmn45testsvc.log when systemd runs it; opened and closed for each line, so a killed process
// loses nothing it wrote):
//   "main module=<path>"            the program started, by the Windows path it sees as its own
//   "dispatcher-failed <error>"     StartServiceCtrlDispatcherW refused
//   "servicemain thread=<t> argv=<a,b,...>"
//   "handler control=<c> type=0x<t> thread=<t> data=<d>"
//   "stopped"                       ServiceMain reported SERVICE_STOPPED
// where thread is "dispatcher" for the thread that called the dispatcher, "own" for another,
// and data describes the event data: "null", "device size=<n> devicetype=<n> class=<guid>
// name=<path>" or "session size=<n> id=<n>".
//
//   lmn45_test_service [--mode MODE]
// MODE: normal (default); ignore-stop (STOP and SHUTDOWN only report STOP_PENDING);
// exit-now (exit code 3 before the dispatcher); no-dispatcher (waits without connecting);
// slow-start (stays START_PENDING after registering for device events until the file
// <root>/testsvc/<service name>.go exists, and logs "device event while starting" for a device
// event that comes before).
// Controls: STOP and SHUTDOWN stop; PAUSE and CONTINUE report PAUSED and RUNNING; INTERROGATE
// reports the status; device, power and session events are logged; 128 ends the process with
// exit code 7 inside the handler; 129 blocks the handler; others answer
// ERROR_CALL_NOT_IMPLEMENTED.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/Guid.h"
#include "platform/base/Utf.h"
#include "platform/fs/Root.h"
#include "platform/module/Module.h"
#include "platform/services/DeviceNotification.h"
#include "platform/services/Services.h"
#include "platform/sync/Sync.h"

namespace {

std::string g_mode = "normal";
std::wstring g_name = L"lmn45testsvc";  // the log's name unless the manager names the service
std::thread::id g_dispatcherThread;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status{};
std::mutex g_statusLock;
HANDLE g_stopEvent = nullptr;
constexpr DWORD kAccepted = 0xE7;

// <root>/testsvc/<service name> and the extension.
std::string ServiceFile(const char* extension) {
  std::string folder = lmn45::platform::fs::Root() + "/testsvc";
  std::string name = lmn45::platform::ToUtf8(g_name);
  if (const char* started = std::getenv("LMN45_SCM_SERVICE")) name = started;
  ::mkdir(folder.c_str(), 0777);
  return folder + "/" + name + extension;
}

void Log(const std::string& line) {
  if (FILE* file = std::fopen(ServiceFile(".log").c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

const char* ThreadName() { return std::this_thread::get_id() == g_dispatcherThread ? "dispatcher" : "own"; }

void Report(DWORD state, DWORD exitCode = 0) {
  std::lock_guard<std::mutex> guard(g_statusLock);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_START_PENDING || state == SERVICE_STOPPED ? 0 : kAccepted;
  g_status.dwWin32ExitCode = exitCode;
  SetServiceStatus(g_statusHandle, &g_status);
}

std::string Describe(DWORD control, LPVOID data) {
  if (data == nullptr) return "null";
  char text[512];
  if (control == SERVICE_CONTROL_DEVICEEVENT) {
    auto* record = static_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
    wchar_t guidText[64] = {};
    StringFromGUID2(record->dbcc_classguid, guidText, 64);
    std::snprintf(text, sizeof(text), "device size=%u devicetype=%u class=%s name=%s",
                  static_cast<unsigned>(record->dbcc_size), static_cast<unsigned>(record->dbcc_devicetype),
                  lmn45::platform::ToUtf8(guidText).c_str(), lmn45::platform::ToUtf8(record->dbcc_name).c_str());
    return text;
  }
  if (control == SERVICE_CONTROL_SESSIONCHANGE) {
    auto* record = static_cast<WTSSESSION_NOTIFICATION*>(data);
    std::snprintf(text, sizeof(text), "session size=%u id=%u", static_cast<unsigned>(record->cbSize),
                  static_cast<unsigned>(record->dwSessionId));
    return text;
  }
  return "present";
}

DWORD Handler(DWORD control, DWORD eventType, LPVOID data, LPVOID context) {
  char line[640];
  std::snprintf(line, sizeof(line), "handler control=%u type=0x%X thread=%s data=%s", static_cast<unsigned>(control),
                static_cast<unsigned>(eventType), ThreadName(), Describe(control, data).c_str());
  Log(line);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING);
      if (g_mode != "ignore-stop") SetEvent(g_stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      Report(SERVICE_PAUSED);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: {
      std::lock_guard<std::mutex> guard(g_statusLock);
      SetServiceStatus(g_statusHandle, &g_status);
      return NO_ERROR;
    }
    case SERVICE_CONTROL_DEVICEEVENT: {
      std::lock_guard<std::mutex> guard(g_statusLock);
      if (g_status.dwCurrentState == SERVICE_START_PENDING) Log("device event while starting");
      return NO_ERROR;
    }
    case SERVICE_CONTROL_POWEREVENT:
    case SERVICE_CONTROL_SESSIONCHANGE:
      return NO_ERROR;
    case 128:
      std::_Exit(7);
    case 129:
      for (;;) ::pause();
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI_ServiceMain(DWORD argc, LPWSTR* argv) {
  std::string words;
  for (DWORD i = 0; i < argc; ++i) words += (i ? "," : "") + lmn45::platform::ToUtf8(argv[i]);
  Log(std::string("servicemain thread=") + ThreadName() + " argv=" + words);
  g_statusHandle = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  if (g_statusHandle == nullptr) {
    Log("register-handler-failed " + std::to_string(GetLastError()));
    return;
  }
  Report(SERVICE_START_PENDING);
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  CLSIDFromString(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", &filter.dbcc_classguid);
  HDEVNOTIFY notification =
      RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(g_statusHandle), &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
  Log(notification ? "notification registered" : "notification failed " + std::to_string(GetLastError()));
  if (g_mode == "slow-start") {
    struct stat info {};
    while (::stat(ServiceFile(".go").c_str(), &info) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stopEvent, INFINITE);
  if (notification) UnregisterDeviceNotification(notification);
  Log("stopped");
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--mode") g_mode = argv[i + 1];
  }
  WCHAR module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  Log("main module=" + lmn45::platform::ToUtf8(module));
  if (g_mode == "exit-now") return 3;
  if (g_mode == "no-dispatcher") {
    for (;;) ::pause();
  }
  g_dispatcherThread = std::this_thread::get_id();
  g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::wstring name = L"lmn45testsvc";
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), WINAPI_ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    Log("dispatcher-failed " + std::to_string(GetLastError()));
    return 1;
  }
  return 0;
}
