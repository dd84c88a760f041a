// What lmn45sc prints: a service's status and configuration, the names of states, controls
// and error codes.
#pragma once

#include <string>

#include "platform/services/Services.h"

namespace lmn45::tools::sc {

std::string StateName(DWORD state);
std::string StartTypeName(DWORD startType);
// The accepted controls, e.g. "STOP, PAUSE_CONTINUE, SHUTDOWN".
std::string AcceptedNames(DWORD accepted);
// "1060 (the service does not exist)"; the number alone for codes without a text here.
std::string ErrorText(DWORD error);

std::string StatusText(const std::wstring& name, const SERVICE_STATUS_PROCESS& status);
std::string ConfigText(const std::wstring& name, const QUERY_SERVICE_CONFIGW& config);

}  // namespace lmn45::tools::sc
