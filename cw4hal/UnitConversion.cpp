/*
 * Converts lengths and resolutions between a source's unit and inches, in integer arithmetic on
 * the raw fixed-point value. The two kinds scale in opposite directions, so each has its own pair
 * of functions. A unit without a factor gives 0.
 */
#include "cw4hal/UnitConversion.h"

namespace {

// Units per inch as a fraction: a length in the unit times den / num is inches.
struct Factor {
  int64_t num;  // units per inch = num / den
  int64_t den;
};

// Leaves *factor unset when it answers false, so callers must test the result before reading it.
bool FactorOf(TW_UINT16 unit, Factor* factor) {
  switch (unit) {
    case TWUN_INCHES: *factor = {1, 1}; return true;
    case TWUN_CENTIMETERS: *factor = {254, 100}; return true;
    case TWUN_PICAS: *factor = {6, 1}; return true;
    case TWUN_POINTS: *factor = {72, 1}; return true;
    case TWUN_TWIPS: *factor = {1440, 1}; return true;
    case TWUN_MILLIMETERS: *factor = {254, 10}; return true;
    default: return false;
  }
}

FixedValue Scale(FixedValue value, int64_t multiplier, int64_t divisor) {
  // Multiplies first to keep the fraction, then truncates: raw 655360 from centimetres to inches
  // is 655360 * 100 / 254 = 258015.
  return FixedValue::Fixed(value.AsFixedRaw() * multiplier / divisor);
}

}  // namespace

FixedValue LengthToInches(FixedValue length, TW_UINT16 unit) {
  Factor f;
  return FactorOf(unit, &f) ? Scale(length, f.den, f.num) : FixedValue::Fixed(0);
}

FixedValue InchesToLength(FixedValue inches, TW_UINT16 unit) {
  Factor f;
  return FactorOf(unit, &f) ? Scale(inches, f.num, f.den) : FixedValue::Fixed(0);
}

// Dots per unit grow where lengths shrink: 100 per centimetre * 254 / 100 = 254 dpi.
FixedValue ResolutionToDpi(FixedValue dotsPerUnit, TW_UINT16 unit) {
  Factor f;
  return FactorOf(unit, &f) ? Scale(dotsPerUnit, f.num, f.den) : FixedValue::Fixed(0);
}

FixedValue DpiToResolution(FixedValue dpi, TW_UINT16 unit) {
  Factor f;
  return FactorOf(unit, &f) ? Scale(dpi, f.den, f.num) : FixedValue::Fixed(0);
}

bool IsLengthCap(TW_UINT16 cap) {
  return cap == ICAP_PHYSICALWIDTH || cap == ICAP_PHYSICALHEIGHT || cap == ICAP_MINIMUMHEIGHT ||
         cap == ICAP_MINIMUMWIDTH;
}

bool IsResolutionCap(TW_UINT16 cap) {
  return cap == ICAP_XRESOLUTION || cap == ICAP_YRESOLUTION || cap == ICAP_XNATIVERESOLUTION ||
         cap == ICAP_YNATIVERESOLUTION;
}
