// The HAL control codes a scanner object answers (the low byte of the control word).
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

inline constexpr LONG ZELHAL_CC_OPEN = 14;
inline constexpr LONG ZELHAL_CC_CLOSE = 15;
inline constexpr LONG ZELHAL_CC_SET_PROCESS_ID = 35;

}  // namespace lmn45::halsvc
