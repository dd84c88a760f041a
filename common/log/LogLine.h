// Sending one finished line to a log object: the time stamp, process id and thread id that
// every line carries, shared by the log operations and the function traces.
#pragma once

#include <string>

#include "common/log/LogInterface.h"

// Calls Log of logObject with the level, the current process and thread ids, a fresh time
// stamp, the feature name and the text.
void SendLogLine(CLogInterface* logObject, unsigned level, const std::wstring& featureName,
                 const wchar_t* text);

// Writes "Unhandled exception in <operation>\n" to the debugger output.
void ReportUnhandled(const wchar_t* operation);
