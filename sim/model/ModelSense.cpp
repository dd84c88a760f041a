/*
 * Lays one sense condition out in the classic and the New byte form, where the same fields sit at
 * different offsets and unset bytes stay zero.
 */
#include "sim/model/ModelSense.h"

#include "sim/model/BigEndian.h"

namespace lmn45::sim {

namespace {
BYTE KeyByte(const SenseCondition& s) { return BYTE((s.senseKey & 0x0F) | (s.ili ? 0x20 : 0)); }
}  // namespace

std::array<BYTE, 32> ClassicSenseBytes(const SenseCondition& s) {
  std::array<BYTE, 32> b{};
  b[0] = 0x70;
  b[2] = KeyByte(s);
  Put32(&b[3], s.info);
  // 24 bytes follow byte 7: 32 in all.
  b[7] = 24;
  b[12] = s.asc;
  b[13] = s.ascq;
  Put32(&b[18], s.asByte);
  Put24(&b[22], s.ext1);
  Put24(&b[25], s.ext2);
  Put32(&b[28], s.ext3);
  return b;
}

std::array<BYTE, 44> NewSenseBytes(const SenseCondition& s) {
  std::array<BYTE, 44> b{};
  b[3] = 44;
  b[4] = 0x70;
  b[5] = KeyByte(s);
  b[7] = s.asc;
  b[8] = s.ascq;
  Put32(&b[9], s.info);
  // The mask keeps byte 19 zero for a 24-bit value.
  Put32(&b[19], s.ext1 & 0xFFFFFF);
  Put32(&b[23], s.ext2 & 0xFFFFFF);
  Put32(&b[27], s.ext3);
  Put32(&b[33], s.asByte);
  return b;
}

}  // namespace lmn45::sim
