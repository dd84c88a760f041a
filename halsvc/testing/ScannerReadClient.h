// What the read tests and the read benchmark do as the service's client: a Control call with a
// 4-byte value, and the settings document of a scan mode.
#pragma once

#include <string>

#include "interfaces/IZELHAL.h"
#include "tools/scan/ScanOptions.h"

namespace lmn45::halsvc::testing {

// Control with the XML in (may be null) and the value as VT_UI4; the XML out in *out.
HRESULT ControlWithValue(IZELHAL* hal, LONG code, const wchar_t* xml = nullptr, DWORD value = 0,
                         std::wstring* out = nullptr);

// The driver's current settings with the colour mode, JPEG transfer (quality 80) or none,
// simplex or duplex, at 200 dpi; false with the reason.
bool ScanSettings(tools::ColourMode mode, bool jpeg, bool duplex, const std::wstring& current,
                  const std::wstring& supported, std::wstring& settings, std::string& error);

}  // namespace lmn45::halsvc::testing
