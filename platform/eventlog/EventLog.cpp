/*
 * Turns the Win32 event-reporting calls into tab-separated lines, appended to one text file per
 * source. RegisterEventSourceW wraps the source's name in a kernel object and hands out a handle.
 * ReportEventW finds that object again, checks the type, joins the strings and passes all of it to
 * AppendEventLine, which opens the file anew for each line, so a handle carries nothing but the
 * name. Errors travel back as Win32 codes through an out parameter, and the exported functions put
 * them in the last error.
 */
#include "platform/eventlog/EventLog.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/ErrnoMap.h"
#include "platform/base/Utf.h"
#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::eventlog {
namespace {

// The object behind an event-source handle. The name is const and set once, so reports from
// several threads can read it without a lock.
class EventSource final : public platform::KernelObject {
 public:
  explicit EventSource(std::wstring name) : m_name(std::move(name)) {}
  const std::wstring m_name;
};

// Doubles as the validity check for ReportEventW: a type must equal one of these values exactly.
// The bits do not combine, so 3 (error and warning together) gives null and the report is refused.
const wchar_t* TypeName(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return L"SUCCESS";
    case EVENTLOG_ERROR_TYPE: return L"ERROR";
    case EVENTLOG_WARNING_TYPE: return L"WARNING";
    case EVENTLOG_INFORMATION_TYPE: return L"INFORMATION";
    case EVENTLOG_AUDIT_SUCCESS: return L"AUDIT_SUCCESS";
    case EVENTLOG_AUDIT_FAILURE: return L"AUDIT_FAILURE";
    default: return nullptr;
  }
}

std::string LocalTime() {
  time_t now = time(nullptr);
  struct tm local {};
  // This text stands when localtime_r fails, so the first column keeps its 19 characters and the
  // later fields keep their places.
  char text[32] = "0000-00-00 00:00:00";
  if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

namespace {

// The log file's name in the event-log folder.
std::string EventLogFileName(const std::wstring& source) {
  std::string name;
  for (wchar_t c : source) {
    bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
                 c == L'-' || c == L'_' || c == L' ';
    // Slashes, backslashes and colons become "_", so a source cannot name another folder: a/b\c:d
    // gives a_b_c_d. The kept characters are all ASCII, which makes the cast lossless.
    name += plain ? static_cast<char>(c) : '_';
  }
  // No file name starts with a dot: ".." becomes "_.." and then "_...log", and an empty name
  // becomes "_.log".
  if (name.empty() || name[0] == '.') name.insert(0, "_");
  return name + ".log";
}

}  // namespace

std::string EventLogPath(const std::wstring& source) {
  return platform::fs::Root() + "/eventlog/" + EventLogFileName(source);
}

bool AppendEventLine(const std::wstring& source, const wchar_t* typeName, DWORD eventId, const std::wstring& text,
                     DWORD* error) {
  std::string line = LocalTime() + "\t" + platform::ToUtf8(typeName) + "\t" + std::to_string(eventId) + "\t" +
                     std::to_string(getpid()) + "\t" + platform::ToUtf8(text) + "\n";
  // Every user's programs log into the one folder: a process appends only to a log of its own
  // user, opened without following links; what another user made under the name is replaced.
  platform::fs::FileDescriptor folder = platform::fs::OpenSharedFolder("eventlog");
  platform::fs::FileDescriptor file;
  if (folder.Valid())
    file = platform::fs::OpenOwnFileIn(folder.Get(), EventLogFileName(source).c_str(), O_WRONLY | O_APPEND, 0644);
  // One test covers both steps: without a folder, file was never assigned and is still invalid.
  if (!file.Valid()) {
    *error = platform::Win32ErrorFromErrno(errno);
    return false;
  }
  // One write per line: lines of several processes never mix.
  bool written = write(file.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (!written) *error = platform::Win32ErrorFromErrno(errno);
  return written;
}

}  // namespace lmn45::eventlog

using namespace lmn45::eventlog;

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
  if (serverName != nullptr && *serverName != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (sourceName == nullptr || *sourceName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Nothing is touched on disk here, so a log that cannot be opened shows only at the first
  // report.
  return lmn45::platform::MakeHandle(std::make_shared<EventSource>(sourceName));
}

BOOL DeregisterEventSource(HANDLE eventLog) {
  // CloseHandle takes handles of other kinds too, so without this check a wrong handle would be
  // closed here.
  if (!lmn45::platform::LookupHandleAs<EventSource>(eventLog)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(eventLog);
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD, DWORD eventId, void*, WORD numStrings, DWORD, LPCWSTR* strings,
                  LPVOID) {
  auto source = lmn45::platform::LookupHandleAs<EventSource>(eventLog);
  if (!source) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const wchar_t* typeName = TypeName(type);
  if (typeName == nullptr || (numStrings > 0 && strings == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::wstring text;
  // The tab goes in before the null check, so a null string still takes up its column: "a", null,
  // "b" gives a, two tabs, b. A count of zero leaves the text empty.
  for (WORD i = 0; i < numStrings; ++i) {
    if (i > 0) text += L'\t';
    if (strings[i]) text += strings[i];
  }
  DWORD error = ERROR_SUCCESS;
  if (!AppendEventLine(source->m_name, typeName, eventId, text, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
