// A module's own type library (its TYPELIB resource), registered with the module's path per
// machine or per user, as an in-process server's registration does.
#pragma once

#include <string>

#include "platform/com/TypeLib.h"

namespace lmn45::com {

// Loads the library from the module at path and registers it (per user when perUser).
HRESULT RegisterModuleTypeLibrary(const std::wstring& path, bool perUser);
// Unregisters the library; one that is not registered is no failure.
HRESULT UnregisterModuleTypeLibrary(REFGUID libId, WORD major, WORD minor, SYSKIND syskind, bool perUser);

}  // namespace lmn45::com
