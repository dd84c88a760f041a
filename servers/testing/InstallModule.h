// Test support shared by the outside components: placing a built module into the current
// root's drive tree and registering a class with it, as an installer would.
#pragma once

#include "platform/base/Guid.h"

namespace lmn45::outside::testing {

// Links builtFile at windowsPath (folders made, an earlier file replaced). False on failure.
bool PlaceModule(const char* builtFile, const wchar_t* windowsPath);
// HKLM\SOFTWARE\Classes\CLSID\{clsid}\InprocServer32 := windowsPath, with ThreadingModel
// "Both", and the class key's default value := className (when not null). False on failure.
bool RegisterInprocServer(REFCLSID clsid, const wchar_t* windowsPath, const wchar_t* className = nullptr);

}  // namespace lmn45::outside::testing
