// Time stamps, process and thread ids of log lines.
#include "common/log/LogLine.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwchar>

#include "platform/thread/Thread.h"


// Builds the time stamp and hands finished lines to a log object on the calling thread.
// SendLogLine stamps each line afresh and calls the object without a test, so it must not be null.
std::wstring FormatLogTimestamp() {
  // The seconds from the local calendar time, the milliseconds from a second reading.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  wchar_t seconds[40] = {};
  if (localtime_r(&now, &local) == nullptr || std::wcsftime(seconds, 40, L"%Y-%m-%d %H:%M:%S", &local) == 0) {
    // The buffer's content is unspecified after a failed conversion; cleared, the stamp starts
    // with ":".
    seconds[0] = L'\0';
  }
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  int milliseconds =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
  std::wstring stamp = seconds;
  stamp += L':';
  // Single digits keep the leading zeros: 7 ms gives 007.
  stamp += static_cast<wchar_t>(L'0' + milliseconds / 100);
  stamp += static_cast<wchar_t>(L'0' + milliseconds / 10 % 10);
  stamp += static_cast<wchar_t>(L'0' + milliseconds % 10);
  return stamp;
}

void SendLogLine(CLogInterface* logObject, unsigned level, const std::wstring& featureName,
                 const wchar_t* text) {
  std::wstring stamp = FormatLogTimestamp();
  // stamp ends with this call, so Log must copy what it keeps.
  logObject->Log(level, GetCurrentProcessId(), GetCurrentThreadId(), stamp.c_str(), featureName.c_str(), text);
}

void ReportUnhandled(const wchar_t* operation) {
  std::fprintf(stderr, "Unhandled exception in %ls\n", operation);
}
