// FixedValue's rounding, its TW_FIX32 form and its arithmetic; the unit conversion.
#include <gtest/gtest.h>

#include "cw4hal/FixedValue.h"
#include "cw4hal/UnitConversion.h"

namespace {

// Checks 16.16 fixed-point arithmetic and unit conversion by comparing raw values, so a lost
// fraction bit shows. Rounding adds a half and drops the fraction, so ties go upward: 0x18000
// (1.5) gives 2, while -0x8000 (-0.5) gives 0. Plain integers and fixed values share one type, and
// IsFixed tells them apart after an operation. The conversions build on that arithmetic, with
// inches as the common unit.
TEST(FixedValueTest, RoundsToTheNearestInteger) {
  const struct {
    int64_t raw;
    int32_t rounded;
  } cases[] = {{0x8000, 1}, {0x7FFF, 0}, {0x18000, 2}, {0x17FFF, 1}, {-0x8000, 0}, {-0x8001, -1}, {300 << 16, 300}};
  for (const auto& c : cases) EXPECT_EQ(FixedValue::Fixed(c.raw).ToInt32(), c.rounded) << c.raw;
  EXPECT_EQ(FixedValue(300).ToInt32(), 300);
  EXPECT_EQ(FixedValue::Fixed(0x28000).ToInt16(), 3);
}

TEST(FixedValueTest, Fix32Form) {
  TW_FIX32 fix = FixedValue::Fixed((14 << 16) | 0x8000).ToFix32();
  EXPECT_EQ(fix.Whole, 14);
  EXPECT_EQ(fix.Frac, 0x8000);
  fix = FixedValue(600).ToFix32();
  EXPECT_EQ(fix.Whole, 600);
  EXPECT_EQ(fix.Frac, 0);
  EXPECT_EQ(FixedValue::FromFix32(TW_FIX32{35, 36700}).Raw(), 35 * 65536 + 36700);
}

TEST(FixedValueTest, ArithmeticIsFixedWhenEitherSideIs) {
  FixedValue half = FixedValue::Fixed(0x8000);
  FixedValue sum = half + 1;
  EXPECT_TRUE(sum.IsFixed());
  EXPECT_EQ(sum.Raw(), 0x18000);
  // Two plain integers divide as integers, so 7 / 2 is 3. With a fixed 7 the quotient keeps its
  // half: 3.5 is 0x38000.
  EXPECT_EQ((FixedValue(7) / 2).Raw(), 3);
  EXPECT_FALSE((FixedValue(7) / 2).IsFixed());
  EXPECT_EQ((FixedValue::Fixed(7 << 16) / 2).Raw(), 0x38000);
  EXPECT_EQ((half * FixedValue::Fixed(4 << 16)).Raw(), 2 << 16);
  EXPECT_EQ((FixedValue(3) - half).Raw(), 0x28000);
  EXPECT_TRUE(half < 1);
  EXPECT_TRUE(FixedValue::Fixed(1 << 16) == 1);
  // Division by zero gives 0 instead of trapping.
  EXPECT_EQ((FixedValue(5) / 0).Raw(), 0);
}

// Pixels and the unknown unit 99 have no length in inches, so they convert to 0. The centimetre
// value is cut, not rounded: 65536 * 254 / 100 = 166461.44 is expected as 166461.
TEST(FixedValueTest, UnitConversionByUnit) {
  const FixedValue oneInch = FixedValue::Fixed(1 << 16);
  const struct {
    TW_UINT16 unit;
    int64_t lengthOfAnInch;  // 16.16
  } cases[] = {
      {TWUN_INCHES, 1 << 16},
      {TWUN_CENTIMETERS, (int64_t(1) << 16) * 254 / 100},
      {TWUN_PICAS, 6 << 16},
      {TWUN_POINTS, 72 << 16},
      {TWUN_TWIPS, int64_t(1440) << 16},
      {TWUN_MILLIMETERS, (int64_t(1) << 16) * 254 / 10},
      {TWUN_PIXELS, 0},
      {99, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InchesToLength(oneInch, c.unit).Raw(), c.lengthOfAnInch) << c.unit;
    EXPECT_EQ(ResolutionToDpi(oneInch, c.unit).Raw(), c.lengthOfAnInch) << c.unit;
  }
  EXPECT_EQ(LengthToInches(FixedValue(72), TWUN_POINTS).Raw(), 1 << 16);
  EXPECT_EQ(LengthToInches(FixedValue(1), TWUN_PIXELS).Raw(), 0);
  EXPECT_TRUE(LengthToInches(FixedValue(6), TWUN_PICAS).IsFixed());
}

// 36700 / 65536 is slightly less than .56, so the quotient falls just short of 14 and needs
// ToInt32's rounding.
TEST(FixedValueTest, CentimetreEdgeCases) {
  // 35.56 cm is 14 inches; 300 dpi is 118.11 dots per centimetre.
  EXPECT_EQ(LengthToInches(FixedValue::FromFix32(TW_FIX32{35, 36700}), TWUN_CENTIMETERS).ToInt32(), 14);
  EXPECT_EQ(DpiToResolution(FixedValue(300), TWUN_CENTIMETERS).Raw(), (int64_t(300) << 16) * 100 / 254);
  EXPECT_EQ(DpiToResolution(FixedValue(300), TWUN_CENTIMETERS).ToFix32().Whole, 118);
}

}  // namespace
