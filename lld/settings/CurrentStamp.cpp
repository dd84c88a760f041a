/*
 * Hands out rising numbers from one atomic counter, starting at 1.
 */
#include "lld/settings/CurrentStamp.h"

#include <atomic>

ULONGLONG NewCurrentStamp() {
  static std::atomic<ULONGLONG> last{0};
  return ++last;
}
