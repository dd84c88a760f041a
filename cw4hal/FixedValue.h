// A capability value: a 64-bit signed integer, marked as 16.16 fixed point or not. Arithmetic
// and comparison with another value or an integer give a fixed result when either side is
// fixed (a plain integer joins a fixed one shifted left by 16).
#pragma once

#include <cstdint>

#include "interfaces/Twain.h"

class FixedValue {
 public:
  constexpr FixedValue() = default;
  constexpr FixedValue(int64_t value, bool fixed = false) : m_value(value), m_fixed(fixed) {}  // NOLINT: from integers
  static constexpr FixedValue Fixed(int64_t raw) { return FixedValue(raw, true); }
  static constexpr FixedValue FromFix32(TW_FIX32 fix) {
    return Fixed(static_cast<int64_t>(fix.Whole) * 65536 + fix.Frac);
  }

  constexpr int64_t Raw() const { return m_value; }
  constexpr bool IsFixed() const { return m_fixed; }

  // Rounded to the nearest integer when fixed: (v + 0x8000) >> 16.
  constexpr int32_t ToInt32() const { return static_cast<int32_t>(m_fixed ? (m_value + 0x8000) >> 16 : m_value); }
  constexpr int16_t ToInt16() const { return static_cast<int16_t>(ToInt32()); }
  // Whole = v >> 16 and Frac = v & 0xFFFF when fixed; Whole = v, Frac = 0 when not.
  constexpr TW_FIX32 ToFix32() const {
    if (!m_fixed) return TW_FIX32{static_cast<TW_INT16>(m_value), 0};
    return TW_FIX32{static_cast<TW_INT16>(m_value >> 16), static_cast<TW_UINT16>(m_value & 0xFFFF)};
  }
  // The value as 16.16 (a plain integer shifted left by 16).
  constexpr int64_t AsFixedRaw() const { return m_fixed ? m_value : m_value * 65536; }

  friend constexpr FixedValue operator+(FixedValue a, FixedValue b) {
    if (!a.m_fixed && !b.m_fixed) return FixedValue(a.m_value + b.m_value);
    return Fixed(a.AsFixedRaw() + b.AsFixedRaw());
  }
  friend constexpr FixedValue operator-(FixedValue a, FixedValue b) {
    if (!a.m_fixed && !b.m_fixed) return FixedValue(a.m_value - b.m_value);
    return Fixed(a.AsFixedRaw() - b.AsFixedRaw());
  }
  friend constexpr FixedValue operator*(FixedValue a, FixedValue b) {
    if (!a.m_fixed && !b.m_fixed) return FixedValue(a.m_value * b.m_value);
    return Fixed(a.AsFixedRaw() * b.AsFixedRaw() / 65536);
  }
  // Division by zero gives 0.
  friend constexpr FixedValue operator/(FixedValue a, FixedValue b) {
    if (!a.m_fixed && !b.m_fixed) return FixedValue(b.m_value ? a.m_value / b.m_value : 0);
    int64_t divisor = b.AsFixedRaw();
    return Fixed(divisor ? a.AsFixedRaw() * 65536 / divisor : 0);
  }
  FixedValue& operator+=(FixedValue other) { return *this = *this + other; }

  friend constexpr bool operator==(FixedValue a, FixedValue b) {
    return (a.m_fixed || b.m_fixed) ? a.AsFixedRaw() == b.AsFixedRaw() : a.m_value == b.m_value;
  }
  friend constexpr bool operator<(FixedValue a, FixedValue b) {
    return (a.m_fixed || b.m_fixed) ? a.AsFixedRaw() < b.AsFixedRaw() : a.m_value < b.m_value;
  }
  friend constexpr bool operator>(FixedValue a, FixedValue b) { return b < a; }
  friend constexpr bool operator<=(FixedValue a, FixedValue b) { return !(b < a); }
  friend constexpr bool operator>=(FixedValue a, FixedValue b) { return !(a < b); }

 private:
  int64_t m_value = 0;
  bool m_fixed = false;
};
