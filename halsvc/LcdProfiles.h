// The console user's scan profiles on the device's LCD: the text built from the scanning
// application's profile keys and the process-wide copy of the last text the driver accepted.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The cached LCD profile text, shared by the own scanner's worker (which sends profile texts)
// and the main thread (code 33 sends the ready text and clears it). Every access holds one lock.
std::wstring CachedLcdProfileText();
void SetCachedLcdProfileText(const std::wstring& text);
void ClearLcdProfileText();

}  // namespace lmn45::halsvc
