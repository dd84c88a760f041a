/*
 * Checks the two comparisons against the test pattern. FirstLineOffPattern names the first raw
 * line that differs, or -1 if none does; PatternDifference says how far decoded pixels are off, or
 * -1 when the image is not ok or has another size. Both are given matching data and data damaged
 * on purpose.
 */
#include "sim/scan/PatternCheck.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/TempRoot.h"
#include "sim/scan/JpegEntropy.h"
#include "sim/scan/TestPattern.h"

namespace lmn45::sim {
namespace {

using Bytes = std::vector<BYTE>;

Bytes RawLines(DWORD side, DWORD first, DWORD count, DWORD bytesPerLine) {
  return TestPattern::RawLines(SheetFace{1, side, ScanColour::Grey}, first, count, bytesPerLine);
}

class PatternCheckTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(PatternCheckTest, RawLinesOffThePatternAreFound) {
  struct Case {
    const char* name;
    Bytes data;
    DWORD side;
    DWORD firstLine;
    long expected;
  };
  Bytes flipped = RawLines(0, 10, 5, 12);
  flipped[3 * 12 + 7] ^= 0x01;
  Bytes shifted = RawLines(1, 0, 4, 12);
  shifted.erase(shifted.begin() + 20);
  shifted.push_back(0);
  const Case cases[] = {
      {"matching", RawLines(0, 10, 5, 12), 0, 10, -1},
      {"one bit flipped in line 13", flipped, 0, 10, 13},
      {"a byte lost in line 1", shifted, 1, 0, 1},
      {"the other side's lines", RawLines(1, 0, 2, 12), 0, 0, 0},
      {"lines counted from elsewhere", RawLines(0, 5, 2, 12), 0, 6, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstLineOffPattern(c.data.data(), c.data.size(), 12, c.side, c.firstLine), c.expected) << c.name;
  }
}

TEST_F(PatternCheckTest, DecodedSidesAreComparedWithTheirPattern) {
  BYTE tables[128];
  for (BYTE& t : tables) t = 2;
  JpegSideSpec spec;
  spec.pixels = 40;
  spec.lines = 24;
  spec.tables = tables;
  const JpegEntropy entropy = EncodeJpegEntropy(spec, TestPattern::Image(0, 24, 40, 1));
  ASSERT_TRUE(entropy.ok);
  EXPECT_EQ(PatternDifference(DecodedImage{}, 0, 40, 24), -1);
  DecodedImage image;
  image.ok = true;
  image.width = 40;
  image.height = 24;
  image.components = 1;
  image.pixels = TestPattern::Image(0, 24, 40, 1);
  EXPECT_EQ(PatternDifference(image, 0, 40, 24), 0);
  EXPECT_GT(PatternDifference(image, 1, 40, 24), 8) << "the back side's pattern differs";
  EXPECT_EQ(PatternDifference(image, 0, 40, 25), -1);
  // Pixel 100 is row 2, column 20. Flipping both low bits moves a value by 3 only if those bits
  // were equal, otherwise by 1, so the expected 3 depends on the pattern's value at this pixel.
  image.pixels[100] ^= 3;
  EXPECT_EQ(PatternDifference(image, 0, 40, 24), 3);
  EXPECT_FALSE(DecodeJpeg(entropy.intervals[0].data(), entropy.intervals[0].size()).ok)
      << "entropy data alone is no JPEG stream";
}

}  // namespace
}  // namespace lmn45::sim
