// The results every method of the HAL interface family returns. A negative HRESULT is a
// failure; 12 and 170 are results, not failures, passed through unchanged by every forwarding
// layer, so callers that need success test for exactly S_OK.
#pragma once

#include "platform/base/WinError.h"

// The driver refused the request.
#define ZELHAL_RESULT_LLD_FAILED ((HRESULT)12)
// The device is in use by another caller (ERROR_BUSY, 170).
#define ZELHAL_RESULT_BUSY ((HRESULT)ERROR_BUSY)
// Read without the caller's lock.
#define ZELHAL_E_NOT_LOCKED ((HRESULT)0xE0010001u)
// Read with a session boundary outside 1..6.
#define ZELHAL_E_BAD_SESSION_BOUNDARY ((HRESULT)0xE0010007u)
