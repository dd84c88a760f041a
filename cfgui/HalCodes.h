// The HAL control codes the panels send, from the HAL's own list.
#pragma once

#include "halsvc/ControlCodes.h"

using lmn45::halsvc::ZELHAL_CC_EXEC_CONTROL;
using lmn45::halsvc::ZELHAL_CC_GET_CURRENT;
using lmn45::halsvc::ZELHAL_CC_GET_SUPPORTED;
using lmn45::halsvc::ZELHAL_CC_INFO;
using lmn45::halsvc::ZELHAL_CC_RESET_SCANNER_COUNTER;
using lmn45::halsvc::ZELHAL_CC_SET_CURRENT;
