/*
 * Counts the tries made for a warming lamp and sleeps before each one it grants.
 */
#include "tools/scan/LampWait.h"

#include "platform/clock/Clock.h"

namespace lmn45::tools {

bool LampWait::Again(std::ostream& err) {
  // Calls 1 to 60 wait; the 61st in a row refuses without sleeping.
  if (m_tries >= kMaxTries) {
    err << "lmn45scan: the lamp was still warming up after " << kMaxTries << " tries " << m_retryMs
        << " ms apart\n";
    return false;
  }
  if (m_tries == 0) {
    err << "lmn45scan: the scanner lamp is warming up; waiting for it (up to " << kMaxTries << " tries " << m_retryMs
        << " ms apart)\n";
  }
  ++m_tries;
  Sleep(m_retryMs);
  return true;
}

}  // namespace lmn45::tools
