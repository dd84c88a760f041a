// Checks of what a host made of the simulator's pages: a framed JPEG side decoded with libjpeg
// and compared with the test sheet, and raw lines compared with the sheet byte by byte.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

struct DecodedImage {
  bool ok = false;       // libjpeg read the whole stream
  int warnings = 0;      // corrupt-data warnings (a lost or misplaced byte or marker)
  DWORD width = 0;
  DWORD height = 0;
  DWORD components = 0;  // 1 grey, 3 colour (R, G, B)
  std::vector<BYTE> pixels;
};

// Decodes a complete JPEG stream with box upsampling, so that the pattern's tiles stay sharp.
DecodedImage DecodeJpeg(const BYTE* data, size_t size);

// The largest difference of a decoded side from the test sheet's picture of that side and
// sheet, outside the resolution wedge (whose fine stripes the compression blurs); -1 when the
// image could not be read or its size differs from lines x pixels.
int PatternDifference(const DecodedImage& image, DWORD side, DWORD pixels, DWORD lines, DWORD sheet = 1);

// The first line (from firstLine on) of raw data that differs from the test sheet's line of
// the side, or -1 when every whole line matches. The sheet and colour mode are those that the
// first line's stamp gives.
long FirstLineOffPattern(const BYTE* data, size_t size, DWORD bytesPerLine, DWORD side, DWORD firstLine);

}  // namespace lmn45::sim
