// Formatting in the "C" locale and the current one, and upper-casing.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "common/utils/WinUtils.h"

namespace {

TEST(FormatCLocaleTest, WritesWhatFitsAndRefusesWhatDoesNot) {
  struct Case {
    size_t count;
    int result;
    const wchar_t* text;
  };
  // "ID 0042 Open" is 12 characters: it needs 13 with the terminator.
  const Case cases[] = {{64, 12, L"ID 0042 Open"}, {13, 12, L"ID 0042 Open"}, {12, -1, L""}, {1, -1, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    wchar_t buffer[64];
    // With the buffer full of "#", an empty text in the refused cases can only come from a
    // terminator the function wrote.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(FormatCLocale(buffer, c.count, L"ID %04d %s", 42, L"Open"), c.result);
    EXPECT_STREQ(buffer, c.text);
  }
  wchar_t buffer[8] = L"old";
  EXPECT_LT(FormatCLocale(buffer, 8, nullptr), 0);
  EXPECT_LT(FormatCLocale(nullptr, 8, L"x"), 0);
}

TEST(FormatAllocTest, MeasuresSoThatAnyLengthFits) {
  std::wstring big(5000, L'x');
  std::wstring out = L"old";
  // The result returned is out itself, and its old text must be replaced, not appended to. The
  // number is the largest unsigned 64-bit value.
  EXPECT_EQ(FormatAlloc(out, L"[%s] %I64u", big.c_str(), 18446744073709551615ull), L"[" + big + L"] 18446744073709551615");
  EXPECT_EQ(FormatAlloc(out, L"%n"), L"");  // a text that cannot be made
  // %lX takes 32 bits here whatever the size of long, so the argument is an unsigned int.
  EXPECT_EQ(FormatToWString(out, L"%S-%lX", "narrow", 0xFFFFFFFFu), L"narrow-FFFFFFFF");
}

// A locale with a decimal comma, when the machine has one.
bool UseDecimalCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
    // A name that is not installed gives null and leaves the locale as it was, so the next can be
    // tried.
    if (std::setlocale(LC_ALL, name) != nullptr) return true;
  }
  return false;
}

TEST(FormatLocaleTest, CLocaleKeepsTheDecimalPointUnderADecimalCommaLocale) {
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no decimal-comma locale installed";
  wchar_t buffer[32];
  std::wstring out;
  EXPECT_EQ(FormatCLocale(buffer, 32, L"%.2f", 1.5), 4);
  EXPECT_STREQ(buffer, L"1.50");
  EXPECT_EQ(FormatAlloc(out, L"%.1f", 2.5), L"2.5");
  EXPECT_EQ(FormatToWString(out, L"%.1f", 2.5), L"2,5");
  // The locale belongs to the whole process, so later tests need it put back. The EXPECT checks
  // above do not end the test, so this runs even after one fails.
  std::setlocale(LC_ALL, "C");
}

TEST(ToUpperStringTest, OnlyLettersAToZChange) {
  struct Case {
    const wchar_t* text;
    const wchar_t* upper;
  };
  // The characters next to the two ranges are covered too: "`" and "{" around a to z, "@" and "["
  // around A to Z. Letters beyond ASCII stay as they are.
  const Case cases[] = {
      {L"", L""},
      {L"lmn45halsvc_0000_d", L"LMN45HALSVC_0000_D"},
      {L"MiXeD 09 {az}", L"MIXED 09 {AZ}"},
      {L"\u00e9\u00df\u03b1`@[", L"\u00e9\u00df\u03b1`@["},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUpperString(c.text), c.upper);
}

}  // namespace
