/*
 * Derives one byte from the measured background raster and fills a side's buffer with it.
 * FillWithBackground takes the value from BackgroundFillByte, which has BackgroundLine choose the
 * range to average and falls back to paper white when there is no such range. No state is kept
 * between calls.
 */
#include "lld/driver/jpeg/BackgroundFill.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lmn45::lld::jpeg {

namespace {

// The bytes of the background line to average: offset and count inside the buffer.
bool BackgroundLine(const BackgroundFillSource& source, DWORD& offset, DWORD& count) {
  if (source.background == nullptr || source.backgroundSize == 0 || source.bytesPerLine == 0) return false;
  offset = 0;
  // The comparison is strict, so offset stays below backgroundSize and the subtraction below can't
  // wrap. With L = 2, a size of 4 gives offset 2; a size of 2 stays at 0.
  if (source.backSide && !source.singleRaster && source.backgroundSize > source.bytesPerLine) {
    offset = source.bytesPerLine;
  }
  count = std::min(source.bytesPerLine, source.backgroundSize - offset);
  return count != 0;
}

}  // namespace

BYTE BackgroundFillByte(const BackgroundFillSource& source) {
  const bool lineArt = source.imageComp <= 1;
  DWORD offset = 0;
  DWORD count = 0;
  if (!BackgroundLine(source, offset, count)) return lineArt ? 0x00 : 0xFF;
  const BYTE* line = source.background + offset;
  unsigned long long sum = 0;
  if (lineArt) {
    for (DWORD i = 0; i < count; ++i) sum += std::popcount(unsigned(line[i]));
    // Exactly half is not enough: 4 bytes need 17 set bits for 0xFF.
    return sum > static_cast<unsigned long long>(count) * 8 / 2 ? 0xFF : 0x00;
  }
  for (DWORD i = 0; i < count; ++i) sum += line[i];
  return BYTE(sum / count);
}

DWORD FillWithBackground(BYTE* buffer, DWORD length, const BackgroundFillSource& source) {
  if (buffer != nullptr && length != 0) std::memset(buffer, BackgroundFillByte(source), length);
  return 0;
}

}  // namespace lmn45::lld::jpeg
