// The emitter DLL that the diagnostics-configuration server names: its one export, Emit
// (interfaces/KesEmit.h), writes each log line it is handed to the diagnostics log file
// $LMN45_ROOT/diagnostics.log (UTF-8, appended, created when missing), and also to stderr while
// the environment variable LMN45_EMIT_STDERR is "1". Each line is the fields separated by tabs:
//
//   <time stamp>\t<process id>\t<thread id>\t<level>\t<vendor key>\t<module.feature>\t<text>\n
//
// with the text as given (a null text is empty). Each line reaches the file in one write, so
// lines of several threads and processes never interleave.
#pragma once

#include <string>

#include "interfaces/KesEmit.h"
#include "platform/fs/Root.h"

namespace lmn45::outside {

// The host path of the diagnostics log file in the current root.
inline std::string DiagnosticsLogPath() { return lmn45::platform::fs::Root() + "/diagnostics.log"; }

}  // namespace lmn45::outside
