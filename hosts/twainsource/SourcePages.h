// The pages the stand-in source makes: every line carries its sheet, side and line number in
// its first bytes, so that a misframed or reordered line shows.
//  - bitonal and grey: bytes 0-3 = sheet, side (1 front, 2 back), line >> 8, line & 0xFF; the
//    rest 0x0F (bitonal) or 0x80 (grey);
//  - RGB as TWAIN sends it (red first): pixel 0 = (sheet, side, line >> 8), pixel 1 =
//    (line & 0xFF, 0x11, 0x22), every further pixel (0xC0, 0x80, 0x40);
//  - the bytes past the pixels of a line (up to its 4-byte alignment) are 0.
#pragma once

#include <cstdint>

#include "interfaces/Twain.h"
#include "platform/base/WinTypes.h"

struct SourcePageFormat {
  TW_UINT16 pixelType = TWPT_BW;
  TW_UINT32 width = 0;  // pixels
  TW_UINT32 lines = 0;
  TW_UINT32 BitsPerPixel() const { return pixelType == TWPT_RGB ? 24 : pixelType == TWPT_GRAY ? 8 : 1; }
  TW_UINT32 BytesPerRow() const { return ((BitsPerPixel() * width + 7) / 8 + 3) / 4 * 4; }
};

inline constexpr BYTE kSourceRgbFill[3] = {0xC0, 0x80, 0x40};

void MakeSourceLine(const SourcePageFormat& format, TW_UINT32 sheet, TW_UINT32 side, TW_UINT32 line, BYTE* out);
