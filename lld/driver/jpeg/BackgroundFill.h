// The background fill of a side that the scanner ended before the lines the window promised.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::lld::jpeg {

// What the fill reads: the background buffer measured by scan preparation and the window.
struct BackgroundFillSource {
  const BYTE* background = nullptr;  // background raster(s)
  DWORD backgroundSize = 0;          // bytes the background buffer holds
  DWORD bytesPerLine = 0;            // the image's bytes per line (L)
  bool backSide = false;             // the side being filled
  bool singleRaster = false;         // one raster for both sides: the start of the buffer
  BYTE imageComp = 0;                // the window's image composition: above 1 grey or colour
};

// The one byte the side is filled with: the mean of the background line (grey, colour), or
// for line art 0xFF when more than half of its bits are set, else 0x00. The line is L bytes
// from the start (front, or single raster) or from L on (back); only bytes the buffer holds
// are read, the back side taking the front line when the buffer holds no second line. Without
// any background byte, paper white: 0xFF for grey and colour, 0x00 for line art.
BYTE BackgroundFillByte(const BackgroundFillSource& source);

// Fills length bytes of buffer with the fill byte; 0.
DWORD FillWithBackground(BYTE* buffer, DWORD length, const BackgroundFillSource& source);

}  // namespace lmn45::lld::jpeg
