#include "sim/scan/TestPattern.h"

#include <algorithm>
#include <string>

namespace lmn45::sim {
namespace {

struct Rgb {
  BYTE r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGround{224, 224, 224};
// Yellow, cyan, green, magenta, red, blue, black (white is the grey steps' last).
constexpr Rgb kBars[] = {{255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255},
                         {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
constexpr DWORD kBarCount = sizeof kBars / sizeof kBars[0];
constexpr DWORD kGreySteps = 11;
// Stripe widths of the wedge's groups, in pixels.
constexpr DWORD kWedge[] = {1, 2, 3, 4, 6, 8};
constexpr DWORD kWedgeGroups = sizeof kWedge / sizeof kWedge[0];

// Rows of cells, from the top of the side.
constexpr DWORD kBandEnd = 18;  // the band of the two text lines
constexpr DWORD kTitleTop = 2;
constexpr DWORD kSideTop = 10;
constexpr DWORD kTextLeft = 3;
constexpr DWORD kBarsTop = 19, kBarsEnd = 25;
constexpr DWORD kGreysTop = 26, kGreysEnd = 32;
constexpr DWORD kWedgeLabelTop = 33;                // each group's stripe width, in pixels
constexpr DWORD kAcrossTop = 41, kAcrossEnd = 51;  // stripes across the line (vertical ones)
constexpr DWORD kAlongTop = 52, kAlongEnd = 62;    // stripes along the line (horizontal ones)
constexpr DWORD kGroundTop = 63;
constexpr DWORD kGroundSquare = 4;

// 5 x 7 glyphs, one row a string, of the characters the sheet writes.
struct Glyph {
  char c;
  const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'S', {"01111", "10000", "10000", "01110", "00001", "00001", "11110"}},
    {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'O', {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
    {'B', {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
    {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {'0', {"01110", "10001", "10011", "10101", "11001", "10001", "01110"}},
    {'1', {"00100", "01100", "00100", "00100", "00100", "00100", "01110"}},
    {'2', {"01110", "10001", "00001", "00010", "00100", "01000", "11111"}},
    {'3', {"11110", "00001", "00001", "01110", "00001", "00001", "11110"}},
    {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {'5', {"11111", "10000", "11110", "00001", "00001", "10001", "01110"}},
    {'6', {"00110", "01000", "10000", "11110", "10001", "10001", "01110"}},
    {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
    {'8', {"01110", "10001", "10001", "01110", "10001", "10001", "01110"}},
    {'9', {"01110", "10001", "10001", "01111", "00001", "00010", "01100"}},
};
constexpr DWORD kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

bool GlyphBit(char c, DWORD row, DWORD column) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows[row][column] == '1';
  }
  return false;  // a space
}

// Whether cell (cx, cy) is inked by a line of text whose first glyph's top left cell is given.
bool TextAt(const std::string& text, DWORD left, DWORD top, DWORD cx, DWORD cy) {
  if (cx < left || cy < top || cy >= top + kGlyphHeight) return false;
  const DWORD index = (cx - left) / kGlyphAdvance;
  const DWORD column = (cx - left) % kGlyphAdvance;
  if (index >= text.size() || column >= kGlyphWidth) return false;
  return GlyphBit(text[index], cy - top, column);
}

// The picture of one side of a width, in cells of `cell` pixels.
struct Layout {
  DWORD cell;
  DWORD columns;  // whole cells across; the pixels beyond the last belong to it
  std::string title;
  std::string sideName;
  bool back;

  Layout(DWORD sheet, DWORD side, DWORD pixels)
      : cell(16 * std::max<DWORD>(1, pixels / 1200)),
        columns(std::max<DWORD>(1, pixels / cell)),
        title("SHEET " + std::to_string(sheet)),
        sideName(side == 0 ? "FRONT" : "BACK"),
        back(side != 0) {}

  // The group (0 .. groups - 1) that cell column cx falls in when the width is split so, and
  // the first column of a group.
  DWORD Group(DWORD cx, DWORD groups) const { return cx * groups / columns; }
  DWORD GroupStart(DWORD group, DWORD groups) const { return (group * columns + groups - 1) / groups; }

  // The colour of cell (cx, cy) outside the wedge.
  Rgb Cell(DWORD cx, DWORD cy) const {
    if (cy < kBandEnd) {
      const bool ink = TextAt(title, kTextLeft, kTitleTop, cx, cy) || TextAt(sideName, kTextLeft, kSideTop, cx, cy);
      return ink != back ? kBlack : kWhite;
    }
    if (cy >= kBarsTop && cy < kBarsEnd) {
      const DWORD bar = Group(cx, kBarCount);
      return kBars[back ? kBarCount - 1 - bar : bar];
    }
    if (cy >= kGreysTop && cy < kGreysEnd) {
      const DWORD step = Group(cx, kGreySteps);
      const BYTE level = BYTE((back ? kGreySteps - 1 - step : step) * 255 / (kGreySteps - 1));
      return {level, level, level};
    }
    if (cy >= kWedgeLabelTop && cy < kWedgeLabelTop + kGlyphHeight) {
      const DWORD group = Group(cx, kWedgeGroups);
      const std::string label = std::to_string(kWedge[group]);
      return TextAt(label, GroupStart(group, kWedgeGroups) + 1, kWedgeLabelTop, cx, cy) ? kBlack : kWhite;
    }
    if (cy >= kGroundTop) {
      return ((cx / kGroundSquare) + (cy - kGroundTop) / kGroundSquare) % 2 != 0 ? kGround : kWhite;
    }
    return kWhite;
  }
};

}  // namespace

bool TestPattern::InWedge(DWORD line, DWORD pixels) {
  const DWORD cy = line / Layout(1, 0, pixels).cell;
  return cy >= kAcrossTop && cy < kAlongEnd;
}

void TestPattern::PictureLine(DWORD sheet, DWORD side, DWORD line, DWORD pixels, BYTE* rgb) {
  const Layout layout(sheet, side, pixels);
  const DWORD cy = line / layout.cell;
  const bool across = cy >= kAcrossTop && cy < kAcrossEnd;
  const bool along = cy >= kAlongTop && cy < kAlongEnd;
  for (DWORD cx = 0; cx < layout.columns; ++cx) {
    const DWORD from = cx * layout.cell;
    const DWORD to = cx + 1 == layout.columns ? pixels : std::min(pixels, from + layout.cell);
    const DWORD stripe = kWedge[layout.Group(cx, kWedgeGroups)];
    const Rgb flat = layout.Cell(cx, cy);
    for (DWORD x = from; x < to; ++x) {
      Rgb value = flat;
      if (across) value = (x / stripe) % 2 != 0 ? kWhite : kBlack;
      if (along) value = (line / stripe) % 2 != 0 ? kWhite : kBlack;
      BYTE* at = rgb + size_t(x) * 3;
      at[0] = value.r;
      at[1] = value.g;
      at[2] = value.b;
    }
  }
}

DWORD TestPattern::PixelsOf(ScanColour colour, DWORD bytesPerLine) {
  switch (colour) {
    case ScanColour::Colour:
      return bytesPerLine / 3;
    case ScanColour::Grey:
      return bytesPerLine;
    case ScanColour::LineArt:
      break;
  }
  return bytesPerLine * 8;
}

void TestPattern::RawLine(const SheetFace& face, DWORD line, DWORD bytesPerLine, BYTE* out) {
  const DWORD pixels = PixelsOf(face.colour, bytesPerLine);
  if (face.colour == ScanColour::Colour) {
    // The picture's samples are the line's bytes.
    PictureLine(face.sheet, face.side, line, pixels, out);
    std::fill(out + size_t(pixels) * 3, out + bytesPerLine, BYTE(0));
    Stamp(face, line, bytesPerLine, out);
    return;
  }
  // The thread's line of samples, kept from line to line: pages are made and checked a line at
  // a time, thousands of lines each.
  thread_local std::vector<BYTE> rgb;
  rgb.resize(size_t(pixels) * 3);
  PictureLine(face.sheet, face.side, line, pixels, rgb.data());
  if (face.colour == ScanColour::Grey) {
    for (DWORD x = 0; x < pixels; ++x) out[x] = Grey(&rgb[size_t(x) * 3]);
  } else {
    // Line art: threshold at the middle; a set bit is white (black is zero), the first pixel
    // the top bit.
    std::fill(out, out + bytesPerLine, BYTE(0));
    for (DWORD x = 0; x < pixels; ++x) {
      if (Grey(&rgb[size_t(x) * 3]) >= 128) out[x / 8] |= BYTE(0x80 >> (x % 8));
    }
  }
  Stamp(face, line, bytesPerLine, out);
}

void TestPattern::Stamp(const SheetFace& face, DWORD line, DWORD bytesPerLine, BYTE* out) {
  const BYTE stamp[kStampBytes] = {BYTE(face.side),        BYTE(line >> 16),      BYTE(line >> 8),
                                   BYTE(line),             BYTE(face.sheet >> 16), BYTE(face.sheet >> 8),
                                   BYTE(face.sheet),       BYTE(face.colour)};
  std::copy(stamp, stamp + std::min(bytesPerLine, kStampBytes), out);
}

std::vector<BYTE> TestPattern::RawLines(const SheetFace& face, DWORD first, DWORD count, DWORD bytesPerLine) {
  std::vector<BYTE> data(size_t(count) * bytesPerLine);
  for (DWORD i = 0; i < count; ++i) RawLine(face, first + i, bytesPerLine, data.data() + size_t(i) * bytesPerLine);
  return data;
}

void TestPattern::ReadStamp(const BYTE* line, DWORD bytesPerLine, SheetFace& face, DWORD& number) {
  BYTE stamp[kStampBytes] = {};
  std::copy(line, line + std::min(bytesPerLine, kStampBytes), stamp);
  face.side = stamp[0];
  number = DWORD(stamp[1]) << 16 | DWORD(stamp[2]) << 8 | stamp[3];
  face.sheet = DWORD(stamp[4]) << 16 | DWORD(stamp[5]) << 8 | stamp[6];
  face.colour = static_cast<ScanColour>(std::min<DWORD>(stamp[7], DWORD(ScanColour::Colour)));
}

std::vector<BYTE> TestPattern::Image(DWORD sheet, DWORD side, DWORD lines, DWORD pixels, DWORD channels) {
  std::vector<BYTE> image(size_t(lines) * pixels * channels);
  std::vector<BYTE> rgb(size_t(pixels) * 3);
  for (DWORD y = 0; y < lines; ++y) {
    PictureLine(sheet, side, y, pixels, rgb.data());
    BYTE* row = image.data() + size_t(y) * pixels * channels;
    if (channels == 3) {
      std::copy(rgb.begin(), rgb.end(), row);
    } else {
      for (DWORD x = 0; x < pixels; ++x) row[x] = Grey(&rgb[size_t(x) * 3]);
    }
  }
  return image;
}

}  // namespace lmn45::sim
