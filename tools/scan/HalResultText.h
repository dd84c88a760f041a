// What a result of the HAL, or of COM on the way to it, means in words, for lmn45scan's
// messages: the HAL's own results (170 busy, 12 the driver refused, not locked, a session
// boundary it does not know), the results COM gives when the HAL service is not there or ends,
// and the system's text of any other code.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::tools {

// The words for hr; call names what was under way ("read", "call"), for a service that ended
// during it. Never empty.
std::string HalResultWords(HRESULT hr, const std::string& call = "call");

// "HAL result 170" for the HAL's non-negative results, "HAL result 0x80010108" for the others.
std::string HalResultCode(HRESULT hr);

// "0x80070002: The system cannot find the file specified." for a local failure's HRESULT.
std::string HresultText(HRESULT hr);

}  // namespace lmn45::tools
