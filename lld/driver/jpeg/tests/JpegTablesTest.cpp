/*
 * Checks how a quality becomes a scale factor, how that factor becomes a pair of quantization
 * tables, and that the pair stored last is the one handed out. A pair is one buffer with 64
 * luminance entries followed by 64 chrominance entries in natural order. The zig-zag test covers
 * the index table that turns this order into the order of a JPEG stream.
 */
#include "lld/driver/jpeg/JpegTables.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/TempRoot.h"

namespace lmn45::lld::jpeg {
namespace {

class JpegTablesTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(JpegTablesTest, QualityGivesScaleFactor) {
  struct Case {
    DWORD quality;
    DWORD scale;
  };
  // Below 50 the factor is 5000 / quality (5000 / 49 = 102), from 50 on it is 200 - 2 x quality
  // (200 - 174 = 26). Quality 0 counts as 1, which avoids a division by zero.
  const Case cases[] = {{50, 100}, {49, 102}, {87, 26}, {86, 28}, {24, 208}, {51, 98}, {0, 5000}};
  for (const Case& c : cases) EXPECT_EQ(JpegScaleFactor(c.quality), c.scale) << "quality " << c.quality;
}

TEST_F(JpegTablesTest, TablesForScaleFactors) {
  struct Case {
    DWORD scale;
    const BYTE* luminanceBase;    // table the result is scaled from
    const BYTE* chrominanceBase;
    DWORD factor;                 // applied factor (100: the table itself)
  };
  // Factors 26 and 27 sit on either side of the switch from the fixed tables to the scaled ones.
  const Case cases[] = {
      {100, kBaseLuminanceTable, kBaseChrominanceTable, 100},
      {26, kFixedLuminanceTable, kFixedChrominanceTable, 100},
      {1, kFixedLuminanceTable, kFixedChrominanceTable, 100},
      {27, kBaseLuminanceTable, kBaseChrominanceTable, 27},
      {208, kBaseLuminanceTable, kBaseChrominanceTable, 208},
  };
  for (const Case& c : cases) {
    BYTE pair[kQuantizationPairSize];
    ComputeQuantizationTables(c.scale, pair);
    for (DWORD i = 0; i < kQuantizationTableSize; ++i) {
      // This formula has no cap, so a new case must keep its results within a byte.
      EXPECT_EQ(pair[i], BYTE((c.luminanceBase[i] * c.factor + 50) / 100)) << "scale " << c.scale << " entry " << i;
      EXPECT_EQ(pair[64 + i], BYTE((c.chrominanceBase[i] * c.factor + 50) / 100))
          << "scale " << c.scale << " entry " << i;
    }
  }
  // Spot values of the scaled tables, natural order.
  BYTE pair[kQuantizationPairSize];
  ComputeQuantizationTables(28, pair);
  EXPECT_EQ(pair[0], 4);    // (28 x 16 + 50) / 100
  EXPECT_EQ(pair[63], 28);  // (28 x 99 + 50) / 100
  ComputeQuantizationTables(208, pair);
  // (208 x 16 + 50) / 100 = 33, the fraction being cut off.
  EXPECT_EQ(pair[0], 33);
  EXPECT_EQ(pair[64 + 63], 206);
  ComputeQuantizationTables(5000, pair);
  EXPECT_EQ(pair[0], 255) << "entries above a byte stay the largest byte";
}

TEST_F(JpegTablesTest, ZigZagVisitsEveryCoefficientOnce) {
  std::vector<int> seen(64, 0);
  for (DWORD i = 0; i < 64; ++i) ++seen[kZigZag[i]];
  for (int count : seen) EXPECT_EQ(count, 1);
  // Pins the direction of the mapping, from stream position to natural index; the inverse table
  // would hold 5 here.
  EXPECT_EQ(kZigZag[2], 8);
  EXPECT_EQ(kZigZag[63], 63);
}

TEST_F(JpegTablesTest, TablesInUseAreTheLastStored) {
  const BYTE* luminance = nullptr;
  const BYTE* chrominance = nullptr;
  BYTE pair[kQuantizationPairSize];
  ComputeQuantizationTables(JpegScaleFactor(86), pair);
  SetQuantizationTablesInUse(pair);
  ASSERT_EQ(GetLuminanceTable(&luminance), 64u);
  ASSERT_EQ(GetChrominanceTable(&chrominance), 64u);
  EXPECT_EQ(std::vector<BYTE>(luminance, luminance + 64), std::vector<BYTE>(pair, pair + 64));
  EXPECT_EQ(std::vector<BYTE>(chrominance, chrominance + 64), std::vector<BYTE>(pair + 64, pair + 128));
}

}  // namespace
}  // namespace lmn45::lld::jpeg
