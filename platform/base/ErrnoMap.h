// The Win32 error code for a host errno value, for stand-ins that work on host files,
// sockets and devices.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::platform {

// ERROR_SUCCESS for 0; ERROR_GEN_FAILURE for values without a closer Win32 meaning.
// ENOENT gives ERROR_FILE_NOT_FOUND: callers that know a folder is missing report
// ERROR_PATH_NOT_FOUND themselves.
DWORD Win32ErrorFromErrno(int error);

}  // namespace lmn45::platform
