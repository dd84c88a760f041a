// The event log: RegisterEventSourceW and ReportEventW append one line per report to the log
// file of the source in the root ($LMN45_ROOT/eventlog/<source>.log; characters other than
// letters, digits, ".", "-", "_" and blanks become "_" in the file name). A line is the local
// time, the event type, the event id, the process id and the report's strings, separated by
// tabs. Raw data and the user SID are not kept. Every user's programs log into the one folder:
// a process appends only to a log file of its own user, opened without following a link as a
// regular file with one name (made 0644 when missing); another user's file under its name is
// removed and the log made again (where the sticky folder lets this process remove it: root
// always; otherwise the report fails with ERROR_ACCESS_DENIED); a link, a second name or
// anything else under its name fails the report with ERROR_ACCESS_DENIED.
#pragma once

#include <string>

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

// serverName must be null or empty (a remote log is not offered: ERROR_NOT_SUPPORTED); an
// empty or null source fails with ERROR_INVALID_PARAMETER.
HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);
BOOL DeregisterEventSource(HANDLE eventLog);
// An unknown type fails with ERROR_INVALID_PARAMETER, a line that cannot be written with the
// host's error.
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData);

namespace lmn45::eventlog {

// The host path of a source's log file in the current root.
std::string EventLogPath(const std::wstring& source);
// Appends one line (fields as above) to the source's log; false with the Win32 error.
bool AppendEventLine(const std::wstring& source, const wchar_t* typeName, DWORD eventId,
                     const std::wstring& text, DWORD* error);

}  // namespace lmn45::eventlog
