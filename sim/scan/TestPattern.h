// The simulator's test sheet: a page a person checks by eye and tests check byte by byte. Each
// side shows its sheet number and side written large (the back white on black), colour bars,
// grey steps and a resolution wedge (stripes 1 to 8 pixels wide, across and along the line) on
// a chequered ground. The layout follows the side's width in cells of 16 pixels or a multiple,
// so every part but the wedge is flat over the JPEG engine's blocks and comes through its
// compression within a few levels. Colour, grey, line art and JPEG show the same picture. Raw
// lines carry a stamp in their first bytes: side, line number (24 bits), sheet number (24 bits),
// big-endian, and colour mode, so that any misframed byte shows.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"
#include "sim/model/ScanSetup.h"

namespace lmn45::sim {

// One side of one sheet as a colour mode delivers it.
struct SheetFace {
  DWORD sheet = 1;  // 1 for the first sheet fed
  DWORD side = 0;   // 0 front, 1 back
  ScanColour colour = ScanColour::Grey;
};

class TestPattern {
 public:
  static constexpr DWORD kStampBytes = 8;

  // The picture's R, G, B samples of one line of a side `pixels` wide (3 x pixels bytes).
  static void PictureLine(DWORD sheet, DWORD side, DWORD line, DWORD pixels, BYTE* rgb);
  // The grey level of an R, G, B sample (the grey and line-art modes scan it so).
  static BYTE Grey(const BYTE* rgb) { return BYTE((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) >> 8); }
  // The pixels that a raw line of bytesPerLine bytes holds in a colour mode.
  static DWORD PixelsOf(ScanColour colour, DWORD bytesPerLine);

  // One raw line of the face: the stamp, then the picture packed for the colour mode.
  static void RawLine(const SheetFace& face, DWORD line, DWORD bytesPerLine, BYTE* out);
  static std::vector<BYTE> RawLines(const SheetFace& face, DWORD first, DWORD count, DWORD bytesPerLine);
  // The face and line number in a raw line's stamp, as far as the line holds it.
  static void ReadStamp(const BYTE* line, DWORD bytesPerLine, SheetFace& face, DWORD& number);

  // The whole picture of a side, lines x pixels x channels (3: R, G, B; 1: grey), as the JPEG
  // engine compresses it.
  static std::vector<BYTE> Image(DWORD sheet, DWORD side, DWORD lines, DWORD pixels, DWORD channels);
  static std::vector<BYTE> Image(DWORD side, DWORD lines, DWORD pixels, DWORD channels) {
    return Image(1, side, lines, pixels, channels);
  }
  // The line lies in the resolution wedge, whose fine stripes compression blurs.
  static bool InWedge(DWORD line, DWORD pixels);

 private:
  // Writes a raw line's stamp over its first bytes.
  static void Stamp(const SheetFace& face, DWORD line, DWORD bytesPerLine, BYTE* out);
};

}  // namespace lmn45::sim
