/*
 * Stops Windows services, ends a process that does not stop in time, and creates COM objects in
 * the console session. StopService drives the first part: it checks the registry, asks the service
 * manager for the stop, polls the state and hands the process id to KillTheProcess at the time
 * limit. KillTheProcess uses SetThePrivilege before and after the termination. Both report through
 * AppendInstallerLog, which opens, appends to and closes the file for each line and tells its
 * caller nothing of a failure.
 */
#include "halsvc/ServiceUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <vector>

#include "common/utils/WinUtils.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/com/Moniker.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/process/CurrentProcess.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/security/Token.h"
#include "platform/services/Services.h"
#include "platform/sync/Sync.h"
#include "platform/system/SystemVersion.h"
#include "platform/thread/Thread.h"

namespace lmn45::halsvc {
namespace {

std::wstring Coded(const wchar_t* name, DWORD value) {
  std::wstring text;
  return FormatAlloc(text, L"%s %08X", name, value);
}

}  // namespace

std::wstring InstallerLogPrefix(const SYSTEMTIME* t, DWORD processId, DWORD threadId) {
  SYSTEMTIME zero{};
  // A null time prints as zeros: process 26 and thread 43 give "0/00/00 00:00:00:000 PID:0000001A
  // TID:0000002B ".
  if (!t) t = &zero;
  std::wstring prefix;
  FormatAlloc(prefix, L"%d/%02d/%02d %02d:%02d:%02d:%03d PID:%08X TID:%08X ", t->wYear, t->wMonth, t->wDay, t->wHour,
              t->wMinute, t->wSecond, 0, processId, threadId);
  return prefix;
}

void AppendInstallerLog(const wchar_t* format, ...) {
  std::string path;
  if (lmn45::platform::fs::WindowsToHostPath(kInstallerLogPath, path) != ERROR_SUCCESS) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::wstring message;
  va_list args;
  va_start(args, format);
  FormatAllocV(message, format, args);
  va_end(args);
  // The whole line is built before the file is opened, so it goes out in one write call and
  // O_APPEND places it at the end of the file.
  std::string line = lmn45::platform::ToUtf8(InstallerLogPrefix(&now, GetCurrentProcessId(), GetCurrentThreadId()) +
                                             message + L"\r\n");
  // No link is followed and nothing but a regular file is written: the folder may be anyone's.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  // O_NONBLOCK makes the open of a FIFO without a reader fail here instead of holding up the
  // caller.
  if (fd < 0) return;
  struct stat info {};
  // The check is made on the open descriptor, so it concerns the very file that the write goes to.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
  }
  ::close(fd);
}

std::wstring GetModulePath() {
  std::vector<wchar_t> buffer(1024);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return length == 0 ? std::wstring() : std::wstring(buffer.data(), length);
}

std::wstring ServiceStateText(DWORD state) {
  static const wchar_t* const kNames[] = {L"SERVICE_STOPPED",          L"SERVICE_START_PENDING",
                                          L"SERVICE_STOP_PENDING",     L"SERVICE_RUNNING",
                                          L"SERVICE_CONTINUE_PENDING", L"SERVICE_PAUSE_PENDING",
                                          L"SERVICE_PAUSED"};
  // States count from 1, so 4 takes kNames[3] and gives "SERVICE_RUNNING 00000004"; 0 and 8 lie
  // outside the table and give "Undefine".
  return Coded(state >= 1 && state <= 7 ? kNames[state - 1] : L"Undefine", state);
}

std::wstring StartTypeText(DWORD startType) {
  static const wchar_t* const kNames[] = {L"SERVICE_BOOT_START", L"SERVICE_SYSTEM_START", L"SERVICE_AUTO_START",
                                          L"SERVICE_DEMAND_START", L"SERVICE_DISABLED"};
  // Start types count from 0 and need no shift: 2 takes kNames[2]. The value is unsigned, so the
  // upper bound is the only check needed.
  return Coded(startType <= 4 ? kNames[startType] : L"Undefine", startType);
}

// Looks for the service's registry key and does not ask the service manager. A key that cannot be
// opened for reading, for whatever reason, counts as not installed.
bool IsServiceInstalled(const std::wstring& serviceName) {
  HKEY key = nullptr;
  std::wstring path = L"SYSTEM\\CurrentControlSet\\services\\" + serviceName;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool StopService(const std::wstring& serviceName) {
  const wchar_t* name = serviceName.c_str();
  AppendInstallerLog(L"Attempt to stop service %s", name);
  if (!IsServiceInstalled(serviceName)) {
    AppendInstallerLog(L"The service %s is not installed", name);
    return false;
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    AppendInstallerLog(L"Failed to open service manager with error %08X", GetLastError());
    return false;
  }
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_ALL_ACCESS);
  if (!service) {
    AppendInstallerLog(L"Failed to open Service %s with error %08X", name, GetLastError());
    CloseServiceHandle(manager);
    return false;
  }
  DWORD needed = 0;
  // The first call has no buffer and serves to learn the size in needed. Adding one structure to
  // it keeps the buffer large enough for the cast below even if needed stays 0.
  QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<BYTE> config(needed + sizeof(QUERY_SERVICE_CONFIGW));
  if (QueryServiceConfigW(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(config.data()),
                          static_cast<DWORD>(config.size()), &needed))
    AppendInstallerLog(L"StopService QueryServiceConfig %s ServiceType: %s", name,
                       StartTypeText(reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(config.data())->dwStartType).c_str());
  SERVICE_STATUS status{};
  // The result is not looked at, because the loop below judges by the state: a service that was
  // already stopped leaves it on the first pass.
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  DWORD start = GetTickCount();
  SERVICE_STATUS_PROCESS current{};
  DWORD last = 0;
  while (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&current), sizeof(current),
                              &needed)) {
    last = current.dwCurrentState;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, 512 ms.
    DWORD elapsed = GetTickCount() - start;
    AppendInstallerLog(L"StopService-QueryServiceStatusEx: %s state: %s (dwCurrent-dwStart):%i dwTimeOut:%i", name,
                       ServiceStateText(last).c_str(), static_cast<int>(elapsed),
                       static_cast<int>(kStopServiceTimeoutMs));
    // The limit is tested before the state, and 15000 ms is the first value that passes it. The
    // state in last is not read again after the kill, so the return value reflects what was seen
    // before it.
    if (elapsed > kStopServiceTimeoutMs - 1) {
      AppendInstallerLog(L"StopService %s  TimeOut", name);
      KillTheProcess(current.dwProcessId);
      break;
    }
    // States 2 to 6 keep the loop going. SERVICE_RUNNING is among them, since the service may not
    // have acted on the stop request yet; stopped, paused and unknown values end the wait.
    if (last < SERVICE_START_PENDING || last > SERVICE_PAUSE_PENDING) break;
    // Nothing signals this event; it gives the wait a handle to sit on for up to 1000 ms between
    // two queries.
    HANDLE pause = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WaitWithMessagePump(pause, 1000);
    CloseHandle(pause);
  }
  AppendInstallerLog(L"StopService-QueryServiceStatusEx: %s state: %s", name, ServiceStateText(last).c_str());
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return last == SERVICE_STOPPED;
}

bool SetThePrivilege(HANDLE token, const wchar_t* privilege, bool enable) {
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueW(nullptr, privilege, &privileges.Privileges[0].Luid)) {
    AppendInstallerLog(L"SetThePrivilege: LookupPrivilegeValue failed because 0x%08X", GetLastError());
    return false;
  }
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  // AdjustTokenPrivileges also succeeds when the token does not hold the privilege, and tells so
  // only through ERROR_NOT_ALL_ASSIGNED. The last error must therefore be read right after the
  // call.
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr) ||
      GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    AppendInstallerLog(L"SetThePrivilege: AdjustTokenPrivilegeValue failed because 0x%08X", GetLastError());
    return false;
  }
  return true;
}

bool KillTheProcess(DWORD processId) {
  HANDLE token = nullptr;
  // A thread has a token of its own only while it impersonates. With ERROR_NO_TOKEN,
  // ImpersonateSelf gives it a copy of the process token, so the privilege changes for this thread
  // and not for the whole process.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &token)) {
    DWORD error = GetLastError();
    if (error != ERROR_NO_TOKEN) {
      AppendInstallerLog(L"KillTheProcess Open thread token failed with 0x%08X", error);
    } else if (!ImpersonateSelf(SecurityImpersonation)) {
      AppendInstallerLog(L"KillTheProcess Impersonation failed with 0x%08X", GetLastError());
    } else if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &token)) {
      AppendInstallerLog(L"KillTheProcess Impersonation succeeded but open thread token still failed 0x%08X",
                         GetLastError());
      token = nullptr;
    }
  }
  bool enabled = false;
  if (token) {
    enabled = SetThePrivilege(token, SE_DEBUG_NAME, true);
    if (!enabled) AppendInstallerLog(L"KillTheProcess Set debug privilege failed with 0x%08X", GetLastError());
  }
  // The open is tried even without the debug privilege, since the caller's own rights may be
  // enough for the process.
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
  if (process) {
    if (TerminateProcess(process, 0xFFFFFFFFu))
      AppendInstallerLog(L"KillTheProcess Terminate Process successful.");
    else
      AppendInstallerLog(L"KillTheProcess Terminate Process failed with 0x%08X", GetLastError());
    CloseHandle(process);
  } else {
    AppendInstallerLog(L"KillTheProcess Open Process failed with 0x%08X", GetLastError());
  }
  // The privilege is taken back only if it was enabled above, and before the token handle is
  // closed.
  if (enabled) SetThePrivilege(token, SE_DEBUG_NAME, false);
  if (token) CloseHandle(token);
  RevertToSelf();
  return false;
}

std::wstring ConsoleSessionMonikerPrefix(bool versionKnown, DWORD major, DWORD minor) {
  if (versionKnown && (major == 4 || (major == 5 && minor == 0))) return L"Session:0!clsid:";
  return L"Session:Console!clsid:";
}

HRESULT CreateInConsoleSession(REFCLSID clsid, REFIID iid, void** object) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  bool known = GetVersionExW(&version) != FALSE;
  return CreateThroughSessionMoniker(ConsoleSessionMonikerPrefix(known, version.dwMajorVersion, version.dwMinorVersion),
                                     clsid, iid, object);
}

// Each step runs only if the one before succeeded, so hr keeps the first failure. object is not
// written when a step before CreateInstance fails, so callers should set it to null first.
HRESULT CreateThroughSessionMoniker(const std::wstring& prefix, REFCLSID clsid, REFIID iid, void** object) {
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  std::wstring braced = text;
  // StringFromGUID2 gives 38 characters with the braces; dropping the first and the last leaves
  // the 36 that follow "clsid:".
  std::wstring name = prefix + braced.substr(1, braced.size() - 2);
  IBindCtx* context = nullptr;
  HRESULT hr = CreateBindCtx(0, &context);
  IMoniker* moniker = nullptr;
  ULONG eaten = 0;
  if (SUCCEEDED(hr)) hr = MkParseDisplayName(context, name.c_str(), &eaten, &moniker);
  IClassFactory* factory = nullptr;
  if (SUCCEEDED(hr)) hr = moniker->BindToObject(context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, iid, object);
  if (factory) factory->Release();
  if (moniker) moniker->Release();
  if (context) context->Release();
  return hr;
}

}  // namespace lmn45::halsvc
