// Lengths and resolutions between a source's unit (ICAP_UNITS) and inches, results in 16.16.
// Any unit without a factor (pixels, unknown units) gives 0.
#pragma once

#include "cw4hal/FixedValue.h"

FixedValue LengthToInches(FixedValue length, TW_UINT16 unit);
FixedValue InchesToLength(FixedValue inches, TW_UINT16 unit);
FixedValue ResolutionToDpi(FixedValue dotsPerUnit, TW_UINT16 unit);
FixedValue DpiToResolution(FixedValue dpi, TW_UINT16 unit);

// Which capabilities carry lengths and which resolutions (converted for TW_FIX32 items).
bool IsLengthCap(TW_UINT16 cap);
bool IsResolutionCap(TW_UINT16 cap);
