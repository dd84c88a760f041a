// Small utilities of the service: the installer log shared with the maker's device
// co-installer, stopping a service (killing its process when it does not stop in 15 s), the
// texts of service states and start types, the module path, and creating an object in the
// active console session through the session moniker. All log lines go to the installer log.
#pragma once

#include <string>

#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"
#include "platform/clock/Clock.h"

namespace lmn45::halsvc {

inline constexpr wchar_t kInstallerLogPath[] = L"C:\\Log\\CoInstaller.log";
inline constexpr DWORD kStopServiceTimeoutMs = 15000;

// One line: local date and time (milliseconds always 000), process and thread id, the message
// in the "C" locale, CR LF. The file is appended to only when it is a regular file reached
// without following a link (its folder may be anyone's); otherwise the line is dropped.
void AppendInstallerLog(const wchar_t* format, ...);
// The text in front of the message: "Y/MM/DD hh:mm:ss:000 PID:XXXXXXXX TID:XXXXXXXX "; a null
// time gives zero date fields.
std::wstring InstallerLogPrefix(const SYSTEMTIME* localTime, DWORD processId, DWORD threadId);

// The executable's full path (a buffer of 1024 characters), or empty.
std::wstring GetModulePath();
// "SERVICE_RUNNING 00000004", ..., "Undefine %08X" for others.
std::wstring ServiceStateText(DWORD state);
// "SERVICE_AUTO_START 00000002", ..., "Undefine %08X" for others.
std::wstring StartTypeText(DWORD startType);

bool IsServiceInstalled(const std::wstring& serviceName);
// Stops the service; after 15 s of the clock its process is terminated. True when it ended
// in SERVICE_STOPPED.
bool StopService(const std::wstring& serviceName);
// Terminates the process with exit code 0xFFFFFFFF, with the debug privilege enabled for the
// time; always false.
bool KillTheProcess(DWORD processId);
bool SetThePrivilege(HANDLE token, const wchar_t* privilege, bool enable);

// The moniker prefix: "Session:0!clsid:" on major version 4, or 5 with minor 0; else (also
// without a version) "Session:Console!clsid:".
std::wstring ConsoleSessionMonikerPrefix(bool versionKnown, DWORD major, DWORD minor);
// The prefix of the running version, then CreateThroughSessionMoniker.
HRESULT CreateInConsoleSession(REFCLSID clsid, REFIID iid, void** object);
// An object of the class made through the moniker prefix + the CLSID without its braces: bind
// context, moniker, the class object bound, the instance made; the first failing step's result.
HRESULT CreateThroughSessionMoniker(const std::wstring& prefix, REFCLSID clsid, REFIID iid, void** object);

}  // namespace lmn45::halsvc
