// SIGINT (Ctrl-C) and SIGTERM while lmn45scan scans: the first one is only noted, and the job
// looks at it between its reads, so that it cancels the job through the stack, unlocks and
// closes the scanner and drops the unfinished side before it ends; a second one ends the
// process at once, as the signal does by default.
#pragma once

namespace lmn45::tools {

// Exit code of a job stopped by one of the signals.
constexpr int kExitStopped = 130;

// Installs the handlers of the process.
void CatchStopSignals();
// The signal that asked the job to stop; 0 while none did.
int StopSignal();
// Notes a signal as the handler does (for the tests of the job in a process of their own).
void NoteStopSignal(int signal);
// "SIGINT", "SIGTERM".
const char* StopSignalName(int signal);

}  // namespace lmn45::tools
