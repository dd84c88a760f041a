// The program's start: the instance identity, the diagnostics sink, COM, then a registration
// switch or the run (as a service when the AppID names a LocalService, else as a plain local
// server).
#pragma once

#include <string>
#include <vector>

namespace lmn45::halsvc {

int RunHalService(const std::vector<std::wstring>& arguments);

}  // namespace lmn45::halsvc
