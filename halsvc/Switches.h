// The registration switches of the command line: a word after "-" or "/", compared with the
// whole switch name without regard to case. The first argument that is a switch decides.
#pragma once

#include <string>
#include <vector>

namespace lmn45::halsvc {

enum class Switch { None, RegServer, UnregServer, RegServerPerUser, UnregServerPerUser, Service };

Switch FindSwitch(const std::vector<std::wstring>& arguments);

}  // namespace lmn45::halsvc
