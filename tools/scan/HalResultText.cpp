/*
 * Turns an HRESULT into message text, in words, as a bare code, or as both together for local
 * failures. HalResultWords has its own sentence for the results it knows and falls back on the
 * system's message, which HresultText uses as well. HalResultCode formats the number alone, so
 * that a caller can print it next to the words. No state is kept between calls.
 */
#include "tools/scan/HalResultText.h"

#include <cstdio>

#include "interfaces/ZelResults.h"
#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/com/ComError.h"
#include "platform/com/Unknown.h"

namespace lmn45::tools {
namespace {

// ErrorMessage answers a pointer into the _com_error, which lives until the end of this full
// expression, so the text is converted before it goes.
std::string SystemText(HRESULT hr) { return platform::ToUtf8(_com_error(hr).ErrorMessage()); }

}  // namespace

std::string HalResultWords(HRESULT hr, const std::string& call) {
  switch (hr) {
    case ZELHAL_RESULT_BUSY:
      return "the scanner is busy; another program is using it";
    case ZELHAL_RESULT_LLD_FAILED:
      return "the driver refused it";
    case ZELHAL_E_NOT_LOCKED:
      return "the scanner is not locked for this program";
    case ZELHAL_E_BAD_SESSION_BOUNDARY:
      return "the HAL knows no such session boundary";
    // With call "read" this gives "the HAL service ended during the read".
    case RPC_E_DISCONNECTED:
      return "the HAL service ended during the " + call;
    case CO_E_OBJNOTCONNECTED:
      return "the HAL service's object is gone";
    case CO_E_SERVER_EXEC_FAILURE:
      return "the HAL service could not be started";
    case RPC_E_SERVERFAULT:
      return "the HAL service failed inside the " + call + " (" + SystemText(hr) + ")";
    case E_FAIL:
      return "the HAL service or the driver failed (" + SystemText(hr) + ")";
    case E_ABORT:
      return "the job was cancelled (" + SystemText(hr) + ")";
    default:
      return SystemText(hr);
  }
}

std::string HalResultCode(HRESULT hr) {
  char text[32];
  if (hr >= 0)
    std::snprintf(text, sizeof text, "HAL result %d", static_cast<int>(hr));
  else
    std::snprintf(text, sizeof text, "HAL result 0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return code + (": " + SystemText(hr));
}

}  // namespace lmn45::tools
