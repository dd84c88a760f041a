// A module with a diagnostics sink of its own; unloading it must end its sink thread.
#include "common/diag/DiagSink.h"

extern "C" LMN45_EXPORT void StartModuleSink() { StartDiagSinkThread(L"Kestrelon", L"TestModule"); }
extern "C" LMN45_EXPORT bool ModuleSinkPublished() { return g_LogObject.Get() != nullptr; }
