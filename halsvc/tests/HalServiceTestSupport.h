// Test support: the staged lmn45halsvc placed under an instance name in the root's drive tree
// and run there, as the device installation places and runs it.
#pragma once

#include <string>
#include <vector>

namespace lmn45::halsvc::testing {

// Places the staged program at the Windows path (a link to the built file); false on failure.
bool PlaceInstance(const std::wstring& windowsPath);
// Places it and runs it with the arguments to its end: the exit code as the process reports it
// (8 bits), -1000 when it cannot run.
int RunInstance(const std::wstring& windowsPath, const std::vector<std::string>& arguments);

}  // namespace lmn45::halsvc::testing
