#include "sim/scan/TestPattern.h"

namespace lmn45::sim {

BYTE TestPattern::RawByte(DWORD side, DWORD line, DWORD column) {
  switch (column) {
    case 0: return BYTE(side);
    case 1: return BYTE(line >> 16);
    case 2: return BYTE(line >> 8);
    case 3: return BYTE(line);
    default: return BYTE(line * 7 + column + side * 128);
  }
}

BYTE TestPattern::Sample(DWORD side, DWORD line, DWORD pixel, DWORD channel) {
  const DWORD row = line / kTile;
  const DWORD column = pixel / kTile;
  // Levels 16..239 in steps that stay far apart after compression.
  const DWORD level = (row * 3 + column * 5 + channel * 7 + side * 11) % 15;
  return BYTE(16 + level * 16);
}

std::vector<BYTE> TestPattern::Image(DWORD side, DWORD lines, DWORD pixels, DWORD channels) {
  std::vector<BYTE> image(size_t(lines) * pixels * channels);
  size_t at = 0;
  for (DWORD y = 0; y < lines; ++y) {
    for (DWORD x = 0; x < pixels; ++x) {
      for (DWORD c = 0; c < channels; ++c) image[at++] = Sample(side, y, x, c);
    }
  }
  return image;
}

}  // namespace lmn45::sim
