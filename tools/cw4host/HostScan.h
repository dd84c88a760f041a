// A scan job through a hardware module, as the scanning application runs one: CONFIG, then
// START, SCAN and FINISH per page until the module says the job is over (or the pages asked for
// are done, then CANCELSCAN; or SIGINT or SIGTERM came, then CANCELSCAN after the read under
// way). Each page goes into the output folder (PageFile.h), which is made and checked first:
// it must take a file and hold no page of an earlier job, unless the request replaces them. What the
// source set other than asked (resolution, data type, JPEG, page size) is said on stderr, one
// line each time it changes; a failed command is named there too.
#pragma once

#include "interfaces/IHardwareInterface.h"
#include "tools/cw4host/HostOptions.h"

namespace cw4host {

// The exit code: 0 when the job was scanned, 3 when the folder was refused, a command failed or
// a page came without data or could not be written, 130 when a signal stopped it.
int ScanJob(IHardwareInterface* hardware, _CWSCANINFO& info, const ScanRequest& request);

// The name of a hardware status ("PAPERJAM"), or "UNKNOWN".
const char* StatusName(DWORD status);

}  // namespace cw4host
