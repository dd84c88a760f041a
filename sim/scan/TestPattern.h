// The simulator's test pattern. Raw data: each line starts with its side (0 front, 1 back) and
// its number (24 bits, big-endian); the other bytes count up from the line number and the side,
// so that any misframed byte shows. JPEG pages are made from an image of 16 x 16 pixel tiles
// whose values follow the side, the tile row and the tile column, which the engine's
// compression keeps within a few levels.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"
#include "sim/model/ScanSetup.h"

namespace lmn45::sim {

class TestPattern {
 public:
  static constexpr DWORD kTile = 16;
  // One byte of a raw line.
  static BYTE RawByte(DWORD side, DWORD line, DWORD column);
  // One sample of the JPEG image: channel 0-2 (R, G, B) for colour, 0 for grey.
  static BYTE Sample(DWORD side, DWORD line, DWORD pixel, DWORD channel);
  // The whole JPEG image of a side, lines x pixels x channels.
  static std::vector<BYTE> Image(DWORD side, DWORD lines, DWORD pixels, DWORD channels);
};

}  // namespace lmn45::sim
