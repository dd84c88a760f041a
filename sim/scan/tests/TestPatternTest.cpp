// The test sheet as a person sees it (sheet and side written large, colour bars, grey steps, the
// resolution wedge, the ground) and as tests read it (the same picture in every colour mode, the
// stamp of every raw line).
#include "sim/scan/TestPattern.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/testing/TempRoot.h"

namespace lmn45::sim {
namespace {

using Rgb = std::array<BYTE, 3>;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Draws the whole line and picks out one pixel, so x must be below pixels or the index leaves the
// buffer. PictureLine takes the line before the width, the other way round from this helper.
Rgb PixelAt(DWORD sheet, DWORD side, DWORD pixels, DWORD x, DWORD y) {
  std::vector<BYTE> rgb(size_t(pixels) * 3);
  TestPattern::PictureLine(sheet, side, y, pixels, rgb.data());
  return {rgb[size_t(x) * 3], rgb[size_t(x) * 3 + 1], rgb[size_t(x) * 3 + 2]};
}

class TestPatternTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(TestPatternTest, ASideShowsItsSheetAndSideBarsStepsAndTheWedge) {
  // A 150-dpi page of 1328 pixels: cells of 16 pixels, 83 across.
  constexpr DWORD kPixels = 1328, kCell = 16, kLast = 1327;
  // Gives the middle of a cell, cell(4) being 4 * 16 + 8 = 72, so that a sample lies well away
  // from the cell's edges.
  auto cell = [](DWORD c) { return c * kCell + kCell / 2; };
  struct Case {
    const char* what;
    DWORD side;
    DWORD x, y;
    Rgb expected;
  };
  const Case cases[] = {
      {"the S of SHEET is inked", 0, cell(4), cell(2), kBlack},
      {"beside the S", 0, cell(3), cell(2), kWhite},
      {"the back's band is white on black", 1, cell(4), cell(2), kWhite},
      {"the back's band around the text", 1, cell(3), cell(2), kBlack},
      {"the F of FRONT", 0, cell(3), cell(10), kBlack},
      {"the B of BACK", 1, cell(3), cell(10), kWhite},
      {"the first colour bar", 0, 0, cell(20), {255, 255, 0}},
      {"the last colour bar", 0, kLast, cell(20), kBlack},
      {"the back's bars run the other way", 1, 0, cell(20), kBlack},
      {"the third bar", 0, cell(25), cell(20), {0, 255, 0}},
      {"the first grey step", 0, 0, cell(27), kBlack},
      {"the last grey step", 0, kLast, cell(27), kWhite},
      {"the middle grey step", 0, cell(40), cell(27), {127, 127, 127}},
      {"the back's steps run the other way", 1, 0, cell(27), kWhite},
      {"the wedge's first label, 1", 0, cell(3), cell(34), kBlack},
      {"1-pixel stripes across the line, even", 0, 0, cell(42), kBlack},
      {"1-pixel stripes across the line, odd", 0, 1, cell(42), kWhite},
      {"8-pixel stripes across the line", 0, kLast - 7, cell(42), (kLast - 7) / 8 % 2 ? kWhite : kBlack},
      {"1-pixel stripes along the line", 0, cell(1), 53 * kCell + 1, kWhite},
      {"8-pixel stripes along the line", 0, kLast, 53 * kCell + 8, kWhite},
      {"8-pixel stripes along the line, the next", 0, kLast, 53 * kCell + 16, kBlack},
      {"the ground's first square", 0, 0, cell(63), kWhite},
      {"the ground's second square", 0, cell(4), cell(63), {224, 224, 224}},
      {"the ground's next row of squares", 0, 0, cell(67), {224, 224, 224}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelAt(1, c.side, kPixels, c.x, c.y), c.expected) << c.what;
  }
  // At 300 dpi the cells are twice as large: the picture keeps its size on the paper.
  EXPECT_EQ(PixelAt(1, 0, 2656, 4 * 32 + 16, 2 * 32 + 16), kBlack);
  // With cells of 32 pixels the old sample point (72, 40) lies in cell 2 of cell row 1, left of
  // the S and above it, so it has to be white.
  EXPECT_EQ(PixelAt(1, 0, 2656, 4 * 16 + 8, 2 * 16 + 8), kWhite);
}

TEST_F(TestPatternTest, EachSheetShowsItsOwnNumberAndNothingElseDiffers) {
  // 1200 lines are 75 cells of 16, enough to take in the title, the bars, the grey steps, the
  // whole wedge and some of the ground below it.
  constexpr DWORD kPixels = 1328, kLines = 1200;
  const std::vector<BYTE> first = TestPattern::Image(1, 0, kLines, kPixels, 3);
  // Numbers of one, two and five digits, so that a longer number that ran out of the title's lines
  // would be noticed.
  for (DWORD sheet : {2u, 10u, 65535u}) {
    const std::vector<BYTE> other = TestPattern::Image(sheet, 0, kLines, kPixels, 3);
    size_t inTitle = 0, elsewhere = 0;
    for (size_t at = 0; at < first.size(); ++at) {
      if (first[at] == other[at]) continue;
      const size_t line = at / (size_t(kPixels) * 3);
      (line >= 2 * 16 && line < 9 * 16 ? inTitle : elsewhere) += 1;
    }
    // Without this check a sheet that showed no number at all would pass, since the next check
    // only counts differences outside the title.
    EXPECT_GT(inTitle, 0u) << sheet;
    EXPECT_EQ(elsewhere, 0u) << sheet;
  }
  EXPECT_NE(TestPattern::Image(1, 1, 64, 64, 1), TestPattern::Image(1, 0, 64, 64, 1)) << "front and back differ";
}

// Colour, grey, line art and the JPEG engine's image are one picture; raw lines begin with
// their stamp.
TEST_F(TestPatternTest, EveryModeShowsThePictureBehindTheStamp) {
  // A multiple of 8, so that a line art line fills exactly 125 bytes.
  constexpr DWORD kPixels = 1000;
  const DWORD lines[] = {0, 40, 20 * 16, 27 * 16, 34 * 16, 42 * 16, 53 * 16 + 3, 70 * 16};
  for (DWORD line : lines) {
    SCOPED_TRACE(line);
    std::vector<BYTE> rgb(size_t(kPixels) * 3);
    TestPattern::PictureLine(3, 1, line, kPixels, rgb.data());
    const std::vector<BYTE> colour = TestPattern::RawLines({3, 1, ScanColour::Colour}, line, 1, kPixels * 3);
    const std::vector<BYTE> grey = TestPattern::RawLines({3, 1, ScanColour::Grey}, line, 1, kPixels);
    const std::vector<BYTE> mono = TestPattern::RawLines({3, 1, ScanColour::LineArt}, line, 1, kPixels / 8);
    const std::vector<BYTE> jpegColour = TestPattern::Image(3, 1, line + 1, kPixels, 3);
    const std::vector<BYTE> jpegGrey = TestPattern::Image(3, 1, line + 1, kPixels, 1);
    for (DWORD x = 0; x < kPixels; ++x) {
      const BYTE level = TestPattern::Grey(&rgb[size_t(x) * 3]);
      for (DWORD c = 0; c < 3; ++c) {
        const size_t at = size_t(x) * 3 + c;
        // The stamp covers the same number of bytes in each raw mode but not the same number of
        // pixels: a third as many in colour, one per byte in grey and eight per byte in line art.
        // Each mode is compared from its own first byte behind the stamp, the JPEG images from
        // pixel 0.
        if (at >= TestPattern::kStampBytes) {
          ASSERT_EQ(colour[at], rgb[at]) << x;
        }
        ASSERT_EQ(jpegColour[size_t(line) * kPixels * 3 + at], rgb[at]) << x;
      }
      if (x >= TestPattern::kStampBytes) {
        ASSERT_EQ(grey[x], level) << x;
      }
      ASSERT_EQ(jpegGrey[size_t(line) * kPixels + x], level) << x;
      if (x >= TestPattern::kStampBytes * 8) {
        // The leftmost pixel is the top bit of its byte: pixel 13 is in byte 1, shifted down by 7
        // - 5 = 2. A set bit means light, so level 127 gives 0 and level 128 gives 1.
        ASSERT_EQ((mono[x / 8] >> (7 - x % 8)) & 1, level >= 128 ? 1 : 0) << x;
      }
    }
  }
}

TEST_F(TestPatternTest, TheStampGivesTheLineItsFaceAndNumber) {
  struct Case {
    SheetFace face;
    DWORD line;
    DWORD bytesPerLine;
    SheetFace read;  // what the stamp gives back
    DWORD number;
  };
  // The three bytes of the last case still hold the side and the upper part of the line number,
  // 0x1234. What was cut off reads back as sheet 0, LineArt and a low byte of 0.
  const Case cases[] = {
      {{1, 0, ScanColour::Grey}, 0, 40, {1, 0, ScanColour::Grey}, 0},
      {{300, 1, ScanColour::Colour}, 70000, 30, {300, 1, ScanColour::Colour}, 70000},
      {{100000, 1, ScanColour::LineArt}, 0xFFFFFF, 8, {100000, 1, ScanColour::LineArt}, 0xFFFFFF},
      // A line shorter than the stamp holds its beginning only.
      {{9, 1, ScanColour::Colour}, 0x123456, 3, {0, 1, ScanColour::LineArt}, 0x123400},
  };
  for (const Case& c : cases) {
    const std::vector<BYTE> raw = TestPattern::RawLines(c.face, c.line, 1, c.bytesPerLine);
    SheetFace face{};
    DWORD number = 0;
    TestPattern::ReadStamp(raw.data(), c.bytesPerLine, face, number);
    EXPECT_EQ(face.sheet, c.read.sheet) << c.line;
    EXPECT_EQ(face.side, c.read.side) << c.line;
    EXPECT_EQ(face.colour, c.read.colour) << c.line;
    EXPECT_EQ(number, c.number) << c.line;
  }
  // Only the wedge's stripes are fine; at 300 dpi it lies twice as far down.
  EXPECT_FALSE(TestPattern::InWedge(41 * 16 - 1, 1328));
  EXPECT_TRUE(TestPattern::InWedge(41 * 16, 1328));
  EXPECT_TRUE(TestPattern::InWedge(62 * 16 - 1, 1328));
  EXPECT_FALSE(TestPattern::InWedge(62 * 16, 1328));
  EXPECT_FALSE(TestPattern::InWedge(41 * 16, 2656));
  EXPECT_TRUE(TestPattern::InWedge(41 * 32, 2656));
}

}  // namespace
}  // namespace lmn45::sim
