/*
 * Checks the fill byte and the extent of the fill through FillWithBackground, one table row per
 * rule. A row describes a background buffer and the side to fill, and the loop turns it into a
 * source, fills a patterned buffer and compares the whole buffer. Rows cover the bit threshold,
 * the rounding, the choice of line and the fallback without a background.
 */
#include "lld/driver/jpeg/BackgroundFill.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/TempRoot.h"

namespace lmn45::lld::jpeg {
namespace {

using Bytes = std::vector<BYTE>;

class BackgroundFillTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(BackgroundFillTest, FillByteOfTheSideBackgroundLine) {
  struct Case {
    const char* name;
    Bytes background;
    DWORD bytesPerLine;
    bool backSide;
    bool singleRaster;
    BYTE imageComp;
    BYTE fill;
  };
  // The means drop the fraction: 101 / 4 is 25 and 1065 / 6 is 177. In the partly held back line,
  // 4 bytes with L = 3 leave one byte at offset 3, so the result is 90.
  const Case cases[] = {
      {"line art, 16 of 32 bits set", {0xFF, 0xFF, 0x00, 0x00}, 4, false, false, 0, 0x00},
      {"line art, 17 of 32 bits set", {0xFF, 0xFF, 0x01, 0x00}, 4, false, false, 0, 0xFF},
      {"halftone counts as line art", {0xFF, 0xFF, 0x01, 0x00}, 4, false, false, 1, 0xFF},
      {"grey mean rounds down", {10, 20, 30, 41}, 4, false, false, 2, 25},
      {"colour mean", {200, 100, 0, 255, 255, 255}, 6, false, false, 5, 177},
      {"back side takes the second line", {0, 0, 100, 200}, 2, true, false, 2, 150},
      {"front side takes the first line", {0, 0, 100, 200}, 2, false, false, 2, 0},
      {"one raster for both sides", {0, 0, 100, 200}, 2, true, true, 2, 0},
      {"back line partly held", {10, 10, 10, 90}, 3, true, false, 2, 90},
      {"back side without a second line", {40, 60}, 2, true, false, 2, 50},
      {"no background: white grey", {}, 4, false, false, 2, 0xFF},
      {"no background: white line art", {}, 4, false, false, 0, 0x00},
  };
  for (const Case& c : cases) {
    BackgroundFillSource source;
    source.background = c.background.empty() ? nullptr : c.background.data();
    source.backgroundSize = DWORD(c.background.size());
    source.bytesPerLine = c.bytesPerLine;
    source.backSide = c.backSide;
    source.singleRaster = c.singleRaster;
    source.imageComp = c.imageComp;
    // The buffer is one byte longer than the fill, so a write past the given length would change
    // the last 0x5A.
    Bytes buffer(37, 0x5A);
    EXPECT_EQ(FillWithBackground(buffer.data(), 36, source), 0u) << c.name;
    EXPECT_EQ(buffer, [&] {
      Bytes expected(36, c.fill);
      expected.push_back(0x5A);
      return expected;
    }()) << c.name;
  }
}

}  // namespace
}  // namespace lmn45::lld::jpeg
