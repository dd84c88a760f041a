// Text values of the registry as the service reads them.
#pragma once

#include <string>

#include "platform/registry/Registry.h"

namespace lmn45::halsvc {

// The value name of key\subKey (subKey may be null) as RegGetValueW reads it with flags
// (RRF_RT_REG_SZ: REG_SZ, or REG_EXPAND_SZ expanded; with RRF_NOEXPAND: REG_SZ only; a view
// flag RRF_SUBKEY_WOW6432KEY or RRF_SUBKEY_WOW6464KEY), at most maxChars characters with its
// terminator. False otherwise.
bool ReadRegistryText(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD flags, DWORD maxChars,
                      std::wstring* text);

}  // namespace lmn45::halsvc
