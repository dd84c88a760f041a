#include "sim/model/ImageSense.h"

namespace lmn45::sim {

std::optional<SenseCondition> ImageReadSense(const BlockEnd& end, DWORD delivered, DWORD bytesPerLine) {
  if (!end.sideEnded && !end.intervalEnded) return std::nullopt;
  SenseCondition sense;
  sense.ili = true;
  sense.asc = kImageEndAsc;
  // A side end wins over the end of its last interval.
  sense.ascq = end.sideEnded ? (end.blank ? kBlankSideAscq : kSideEndAscq) : kIntervalEndAscq;
  sense.info = delivered;
  sense.ext1 = end.extendedInfo1 & 0xFFFFFF;
  sense.ext2 = end.extendedInfo2 & 0xFFFFFF;
  sense.asByte = bytesPerLine;
  return sense;
}

}  // namespace lmn45::sim
