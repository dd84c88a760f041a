// Text values of the registry as the service reads them.
#pragma once

#include <string>

#include "platform/registry/Registry.h"

namespace lmn45::halsvc {

// The value name of key\subKey (subKey may be null) when it has one of the types that flags
// admit (RRF_RT_REG_SZ, RRF_RT_REG_EXPAND_SZ; REG_EXPAND_SZ text comes expanded) and at most
// maxChars characters with its terminator; flags may also carry RRF_SUBKEY_WOW6432KEY or
// RRF_SUBKEY_WOW6464KEY. False otherwise.
bool ReadRegistryText(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD flags, DWORD maxChars,
                      std::wstring* text);

}  // namespace lmn45::halsvc
