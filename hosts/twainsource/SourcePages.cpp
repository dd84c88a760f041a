/*
 * Writes one line of a generated page: an identifying header, a constant fill and zero padding up
 * to the row's length.
 */
#include "hosts/twainsource/SourcePages.h"

#include <cstring>

void MakeSourceLine(const SourcePageFormat& format, TW_UINT32 sheet, TW_UINT32 side, TW_UINT32 line, BYTE* out) {
  const TW_UINT32 row = format.BytesPerRow();
  std::memset(out, 0, row);
  const TW_UINT32 pixelBytes = (format.BitsPerPixel() * format.width + 7) / 8;
  const BYTE header[6] = {static_cast<BYTE>(sheet), static_cast<BYTE>(side), static_cast<BYTE>(line >> 8),
                          static_cast<BYTE>(line & 0xFF), 0x11, 0x22};
  if (format.pixelType == TWPT_RGB) {
    for (TW_UINT32 i = 0; i + 3 <= pixelBytes; i += 3) {
      if (i < 6) std::memcpy(out + i, header + i, 3);
      else std::memcpy(out + i, kSourceRgbFill, 3);
    }
    return;
  }
  std::memset(out, format.pixelType == TWPT_GRAY ? 0x80 : 0x0F, pixelBytes);
  // A narrow line takes as much of the header as fits: 10 bitonal pixels are 2 bytes, so just
  // sheet and side.
  std::memcpy(out, header, pixelBytes < 4 ? pixelBytes : 4);
}
