// The wait for a lamp that is warming up: a scan that the driver refuses with "The scanner
// lamp is warming up." (0x800B) is tried again, as scanning front ends do, once a second for
// at most a minute; the first try of a wait says so on stderr, and so does giving up.
#pragma once

#include <ostream>

#include "platform/base/WinTypes.h"

namespace lmn45::tools {

class LampWait {
 public:
  static constexpr DWORD kRetryMs = 1000;
  static constexpr unsigned kMaxTries = 60;

  // retryMs: the wait before each try (tests of the whole stack wait less).
  explicit LampWait(DWORD retryMs = kRetryMs) : m_retryMs(retryMs) {}

  // After a warm-up refusal: waits kRetryMs and answers true while the wait is within its bound
  // (the first time with a line on err), else false at once.
  bool Again(std::ostream& err);
  // A read went through: the next refusal starts a new wait.
  void Done() { m_tries = 0; }

 private:
  DWORD m_retryMs;
  unsigned m_tries = 0;
};

}  // namespace lmn45::tools
