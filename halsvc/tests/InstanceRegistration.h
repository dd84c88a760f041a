// Test support: a service instance registered as a plain local server without a run of its
// own: the staged program is placed under the instance name, and this process runs the
// registration that the program's -RegServer switch runs (the AppID, the class, the type
// libraries and the device-key values). The program's own switch is tested apart; the tests
// that only need a registered instance save a process start.
#pragma once

#include <string>

#include "halsvc/InstanceIdentity.h"
#include "platform/base/WinError.h"

namespace lmn45::halsvc::testing {

// Places the instance at the Windows path and registers it: S_OK with its identity, or the
// failure (E_FAIL when it cannot be placed, E_INVALIDARG for a path that names no instance).
HRESULT RegisterPlacedInstance(const std::wstring& windowsPath, InstanceIdentity* identity);

}  // namespace lmn45::halsvc::testing
