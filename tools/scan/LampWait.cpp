#include "tools/scan/LampWait.h"

#include "platform/clock/Clock.h"

namespace lmn45::tools {

bool LampWait::Again(std::ostream& err) {
  if (m_tries >= kMaxTries) {
    err << "lmn45scan: the lamp did not warm up within " << kMaxTries * kRetryMs / 1000 << " s\n";
    return false;
  }
  if (m_tries == 0) {
    err << "lmn45scan: the scanner lamp is warming up; trying again every " << kRetryMs / 1000 << " s for up to "
        << kMaxTries * kRetryMs / 1000 << " s\n";
  }
  ++m_tries;
  Sleep(kRetryMs);
  return true;
}

}  // namespace lmn45::tools
