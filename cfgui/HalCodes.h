// The HAL control codes the panels send.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr LONG ZELHAL_CC_INFO = 4;
inline constexpr LONG ZELHAL_CC_GET_SUPPORTED = 6;
inline constexpr LONG ZELHAL_CC_GET_CURRENT = 7;
inline constexpr LONG ZELHAL_CC_SET_CURRENT = 8;
inline constexpr LONG ZELHAL_CC_EXEC_CONTROL = 18;
inline constexpr LONG ZELHAL_CC_RESET_SCANNER_COUNTER = 19;
