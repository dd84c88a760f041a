// A sense condition of the simulated scanner and its two wire forms.
#pragma once

#include <array>

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

struct SenseCondition {
  BYTE senseKey = 0;  // bits 0-3; ili adds the incorrect-length bit 0x20
  BYTE asc = 0;
  BYTE ascq = 0;
  bool ili = false;
  DWORD info = 0;
  DWORD ext1 = 0, ext2 = 0, ext3 = 0;  // ext1 and ext2 are 24-bit values
  DWORD asByte = 0;
};

// Classic sense data, 32 bytes (a short REQUEST SENSE takes the first 22).
std::array<BYTE, 32> ClassicSenseBytes(const SenseCondition& sense);
// New REQUEST SENSE response, 44 bytes.
std::array<BYTE, 44> NewSenseBytes(const SenseCondition& sense);

}  // namespace lmn45::sim
