/*
 * Checks the wide formatter against the Windows meaning of its conversions, and the number readers
 * and case-blind comparisons that go with it. Most formatter tests run under a German locale, so
 * that output in the C locale proves independent of the process's setting. They build tables of
 * results and expected texts and hand them to one comparing function. A further group ties the
 * formatter to the function that names the type of a format's first argument: each format is run
 * with an argument of the type named, followed by a second number that shows whether both agree on
 * the width.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WideFormat.h"

namespace {

using lmn45::platform::FormatArgument;
using lmn45::platform::FormatLocale;
using lmn45::platform::WinFormat;
using lmn45::platform::WinFormatBuffer;
using lmn45::platform::WinFormatFirstArgument;
using lmn45::platform::WinFormatString;

constexpr FormatLocale C = FormatLocale::C;
// %I and %p are pointer-sized: 32 bits in a 32-bit process, as on Windows.
constexpr bool k32BitProcess = sizeof(void*) == 4;

// Runs each test under a decimal-comma locale, as a German user's process would.
class DecimalCommaLocale : public ::testing::Test {
 protected:
  // Keeps a copy of the old locale's name, since the string returned by setlocale may be
  // overwritten by the next call. A failed ASSERT here keeps the test body from running, so no
  // test passes under a locale without the decimal comma.
  void SetUp() override {
    m_previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing (scripts/install-deps.sh generates it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

 private:
  std::string m_previous;
};

// The formatted text is owned by the entry, while the expected one points to a literal.
struct Case {
  std::wstring got;
  const wchar_t* want;
};

// Goes on after a mismatch and reports the index, counted from 0, of each entry that differs.
void ExpectAll(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST_F(DecimalCommaLocale, StringsAndCharactersTakeTheWindowsMeaningOfEachConversion) {
  // Null strings of both widths must come out as (null) instead of being read.
  const wchar_t* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  // In a wide format %s takes a wide string and %S a narrow one, the reverse of what C programmers
  // on Linux expect of %s. Narrow text is read as UTF-8: C3 BC C3 9F are four bytes but two
  // characters. In %16.16s the precision cuts the text to its first 16 characters, and the width
  // then has nothing left to pad.
  ExpectAll({
      {WinFormatString(C, L"%s|%ls|%ws", L"wide", L"also", L"too"), L"wide|also|too"},
      {WinFormatString(C, L"%S|%hs|%hS", "narrow", "short", "both"), L"narrow|short|both"},
      {WinFormatString(C, L"[%S]", "Gr\xC3\xBC\xC3\x9F"), L"[Gr\u00FC\u00DF]"},
      {WinFormatString(C, L"%c%C%hc%lc", L'\u00E9', 'q', 'r', L'Z'), L"\u00E9qrZ"},
      {WinFormatString(C, L"[%8s][%-8s]", L"abc", L"abc"), L"[     abc][abc     ]"},
      {WinFormatString(C, L"[%.3s][%.2S]", L"abcdef", "xyz"), L"[abc][xy]"},
      {WinFormatString(C, L"%16.16s|", L"Kestrelon Lumerin N45"), L"Kestrelon Lumeri|"},
      {WinFormatString(C, L"%s/%S", nullWide, nullNarrow), L"(null)/(null)"},
      {WinFormatString(C, L"100%% %s", L"done"), L"100% done"},
  });
}

TEST_F(DecimalCommaLocale, IntegerSizesFollowWindowsWidths) {
  // All bits set, so that a value read as 64 bits wide would print other digits than FFFFFFFF and
  // 4294967295.
  DWORD all = 0xFFFFFFFFu;
  // Where several arguments follow each other, one read at the wrong width also spoils those after
  // it. The h and hh sizes cut the value down after it was passed as an int: 70000 - 65536 gives
  // 4464, 65541 gives 5, 200 as a signed byte is 200 - 256 = -56, and 257 gives 1.
  ExpectAll({
      // l is 32 bits: the argument after it must still be read correctly.
      {WinFormatString(C, L"%lX %lu %d", all, all, 7), L"FFFFFFFF 4294967295 7"},
      {WinFormatString(C, L"0x%08lX|%0lX", 0x2Au, 0x2Au), L"0x0000002A|2A"},
      {WinFormatString(C, L"%ld|%li", -1, static_cast<LONG>(-2)), L"-1|-2"},
      {WinFormatString(C, L"%I64d %I64u %d", INT64_C(-5000000000), UINT64_MAX, 3),
       L"-5000000000 18446744073709551615 3"},
      {WinFormatString(C, L"%lld %llx", LLONG_MIN, 0xABCDEF0123ull), L"-9223372036854775808 abcdef0123"},
      {WinFormatString(C, L"%Id %Iu %IX", static_cast<ptrdiff_t>(-1), SIZE_MAX, SIZE_MAX),
       k32BitProcess ? L"-1 4294967295 FFFFFFFF" : L"-1 18446744073709551615 FFFFFFFFFFFFFFFF"},
      {WinFormatString(C, L"%zu %I32d %I32u", static_cast<size_t>(12), -12, 0x80000000u), L"12 -12 2147483648"},
      {WinFormatString(C, L"%hd %hu %hhd %hhu", 70000, 65536 + 5, 200, 257), L"4464 5 -56 1"},
      {WinFormatString(C, L"%d %i %u %o", -42, 42, 42u, 8), L"-42 42 42 10"},
  });
}

TEST_F(DecimalCommaLocale, FlagsWidthAndPrecisionIncludingStar) {
  // A star takes its number from the arguments, ahead of the value itself. A negative width from a
  // star means left alignment, so -4 with 9 gives the digit and three blanks. Precision sets the
  // least number of digits for integers but the greatest number of characters for strings: %4.4d
  // turns 42 into 0042, and %.*s with 2 cuts abc to ab.
  ExpectAll({
      {WinFormatString(C, L"%08X|%04x|%02X", 0x1Fu, 0xBEEFu, 0x7u), L"0000001F|beef|07"},
      {WinFormatString(C, L"[%-5d][%5d][%+d][% d]", 42, 42, 42, 42), L"[42   ][   42][+42][ 42]"},
      {WinFormatString(C, L"%#x %#o", 0x1Fu, 8u), L"0x1f 010"},
      {WinFormatString(C, L"%2.2d:%4.4d:%03d", 7, 42, 5), L"07:0042:005"},
      {WinFormatString(C, L"[%*d][%-*d]", 5, 42, 4, 7), L"[   42][7   ]"},
      {WinFormatString(C, L"[%*d]", -4, 9), L"[9   ]"},
      {WinFormatString(C, L"[%.*f][%*.*f]", 2, 3.14159, 8, 3, 2.5), L"[3.14][   2.500]"},
      {WinFormatString(C, L"[%.*s]", 2, L"abc"), L"[ab]"},
      {WinFormatString(C, L"%p|%d", reinterpret_cast<void*>(0x1234), 5),
       k32BitProcess ? L"00001234|5" : L"0000000000001234|5"},
  });
}

TEST_F(DecimalCommaLocale, DoublesGetADecimalPointAndNoGroupingInTheCLocale) {
  // 0.125 and 2.25 are exact in binary and lie halfway between two results, so they show rounding
  // to the even digit: 0.12 and 2.2.
  ExpectAll({
      {WinFormatString(C, L"%f", 1234567.5), L"1234567.500000"},
      {WinFormatString(C, L"%.2f|%10.3f", 0.125, 3.14159), L"0.12|     3.142"},
      {WinFormatString(C, L"%e|%E", 12345.678, 0.5), L"1.234568e+04|5.000000E-01"},
      {WinFormatString(C, L"%g|%g|%G", 0.0001, 1e20, 2.5e-7), L"0.0001|1e+20|2.5E-07"},
      {WinFormatString(C, L"%.1f %d", 2.25, 4), L"2.2 4"},
  });
  // The caller's locale stays in force afterwards.
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

TEST_F(DecimalCommaLocale, TheCurrentLocaleIsUsedWhenAsked) {
  // The same kind of conversion that prints a point in the C locale has the comma here.
  EXPECT_EQ(WinFormatString(FormatLocale::Current, L"%.2f", 1.5), L"1,50");
  // Digits stay ungrouped even though the German locale defines a thousands separator.
  EXPECT_EQ(WinFormatString(FormatLocale::Current, L"%d", 1234567), L"1234567");
}

TEST(WideFormat, BadFormatsAreRefusedWithAnEmptyResult) {
  int n = 0;
  // In order: a conversion that is refused, an unknown letter, a percent sign at the end, and a
  // size with no conversion after it.
  const wchar_t* bad[] = {L"%n", L"abc %y", L"trailing %", L"%ll"};
  for (const wchar_t* format : bad) {
    // Old content must be gone after a failure, so that a caller who ignores the -1 does not use
    // stale text.
    std::wstring out = L"old";
    EXPECT_EQ(WinFormat(out, C, format, &n), -1) << format;
    EXPECT_TRUE(out.empty()) << format;
  }
  std::wstring out;
  EXPECT_EQ(WinFormat(out, C, nullptr), -1);
}

TEST(WideFormat, BufferFormFailsWithAnEmptyBufferWhenTheTextDoesNotFit) {
  // ab-0007 needs seven characters and the terminator, so a size of 8 just holds it and 7 does
  // not. The result is then an empty string, not a shortened one.
  wchar_t buffer[8];
  EXPECT_EQ(WinFormatBuffer(buffer, 8, C, L"%s-%04d", L"ab", 7), 7);  // 7 characters + terminator
  EXPECT_STREQ(buffer, L"ab-0007");
  EXPECT_EQ(WinFormatBuffer(buffer, 7, C, L"%s-%04d", L"ab", 7), -1);
  EXPECT_STREQ(buffer, L"");
  std::wstring longText(5000, L'x');
  std::wstring out;
  // 5000 characters and the two angle brackets.
  EXPECT_EQ(WinFormat(out, C, L"<%s>", longText.c_str()), 5002);
}

// Formats -2 with format and then 77 with "|%d", handing -2 in the type that
// WinFormatFirstArgument names: a type too narrow shows in the digits, one too wide in the
// number after it (a 32-bit process reads the upper half of -2 there).
std::wstring FormatAsFirstArgumentSays(const wchar_t* format) {
  // The second conversion reads the 77 and so reveals how much of the argument list the first one
  // used up.
  const std::wstring withEnd = std::wstring(format) + L"|%d";
  const long long value = -2;
  // The cast in each branch fixes the type that is really passed. With None nothing is formatted,
  // and the text after the switch makes the comparison fail visibly.
  switch (WinFormatFirstArgument(format)) {
    case FormatArgument::Int32: return WinFormatString(C, withEnd.c_str(), static_cast<int>(value), 77);
    case FormatArgument::Int64: return WinFormatString(C, withEnd.c_str(), value, 77);
    case FormatArgument::PointerSized:
      return WinFormatString(C, withEnd.c_str(), static_cast<intptr_t>(value), 77);
    case FormatArgument::Address:
      return WinFormatString(C, withEnd.c_str(), reinterpret_cast<void*>(static_cast<intptr_t>(value)), 77);
    case FormatArgument::None: break;
  }
  return L"no integer";
}

TEST(WideFormat, TheFirstConversionsArgumentHasTheWidthTheFormatterReads) {
  const wchar_t* const pointerSized = k32BitProcess ? L"FFFFFFFE|77" : L"FFFFFFFFFFFFFFFE|77";
  // %hX is passed as an int although only its lower 16 bits are printed, hence FFFE. In the last
  // entry the prefix and 16 digits make 18 characters, which the width of 20 fills with two blanks
  // on the right; with 8 digits it takes ten. The precision of 4 adds nothing, as there are more
  // digits already.
  ExpectAll({
      {FormatAsFirstArgumentSays(L"%X"), L"FFFFFFFE|77"},
      {FormatAsFirstArgumentSays(L"%lX"), L"FFFFFFFE|77"},
      {FormatAsFirstArgumentSays(L"%I32X"), L"FFFFFFFE|77"},
      {FormatAsFirstArgumentSays(L"%hX"), L"FFFE|77"},
      {FormatAsFirstArgumentSays(L"%d"), L"-2|77"},
      {FormatAsFirstArgumentSays(L"%llX"), L"FFFFFFFFFFFFFFFE|77"},
      {FormatAsFirstArgumentSays(L"%I64X"), L"FFFFFFFFFFFFFFFE|77"},
      {FormatAsFirstArgumentSays(L"%jd"), L"-2|77"},
      {FormatAsFirstArgumentSays(L"%qX"), L"FFFFFFFFFFFFFFFE|77"},
      {FormatAsFirstArgumentSays(L"%IX"), pointerSized},
      {FormatAsFirstArgumentSays(L"%zX"), pointerSized},
      {FormatAsFirstArgumentSays(L"%tX"), pointerSized},
      {FormatAsFirstArgumentSays(L"%p"), pointerSized},
      {FormatAsFirstArgumentSays(L"%Id"), L"-2|77"},
      // Flags, width, precision and a literal percent before the conversion.
      {FormatAsFirstArgumentSays(L"100%% %-#20.4IX"),
       k32BitProcess ? L"100% 0XFFFFFFFE          |77" : L"100% 0XFFFFFFFFFFFFFFFE  |77"},
  });
  // Strings, floating-point numbers, a literal percent and an unfinished conversion all count as
  // having no integer argument.
  for (const wchar_t* format : {L"%s", L"%.2f", L"%Lg", L"no conversion", L"100%%", L"trailing %"}) {
    EXPECT_EQ(WinFormatFirstArgument(format), FormatArgument::None) << format;
  }
  EXPECT_EQ(WinFormatFirstArgument(nullptr), FormatArgument::None);
  // A character is passed as an int, so it counts as a 32-bit integer.
  EXPECT_EQ(WinFormatFirstArgument(L"%c"), FormatArgument::Int32);
}

// One text with the results expected of the 32-bit and the 64-bit readers. overflowsInt says
// whether _wtoi must report ERANGE; the 64-bit reader's errno is not checked.
struct NumberCase {
  const wchar_t* text;
  long long asInt;
  long long asInt64;
  bool overflowsInt;
};

TEST(WideNumbers, ReadingSkipsBlanksStopsAtTheFirstNonDigitAndSaturates) {
  // The pairs around each limit show the last value that fits and the first that saturates:
  // 2147483647 is read as it is, while 2147483648 gives INT_MAX with ERANGE but still fits in 64
  // bits. 0x1A gives 0, as reading stops at the x.
  const NumberCase cases[] = {
      {L"42", 42, 42, false},
      {L"  -17xyz", -17, -17, false},
      {L"\t\n+8", 8, 8, false},
      {L"12 34", 12, 12, false},
      {L"0x1A", 0, 0, false},
      {L"abc", 0, 0, false},
      {L"", 0, 0, false},
      {L"-", 0, 0, false},
      {L"2147483647", INT_MAX, 2147483647LL, false},
      {L"-2147483648", INT_MIN, -2147483648LL, false},
      {L"2147483648", INT_MAX, 2147483648LL, true},
      {L"-2147483649", INT_MIN, -2147483649LL, true},
      {L"9223372036854775807", INT_MAX, LLONG_MAX, true},
      {L"9223372036854775808", INT_MAX, LLONG_MAX, true},
      {L"-9223372036854775808", INT_MIN, LLONG_MIN, true},
      {L"-99999999999999999999", INT_MIN, LLONG_MIN, true},
  };
  for (const auto& c : cases) {
    // Cleared for each text, as an ERANGE from the one before would otherwise remain. The check of
    // errno has to come straight after _wtoi, before the other readers can set it.
    errno = 0;
    EXPECT_EQ(_wtoi(c.text), c.asInt) << c.text;
    EXPECT_EQ(errno == ERANGE, c.overflowsInt) << c.text;
    EXPECT_EQ(_wtol(c.text), c.asInt) << c.text;
    EXPECT_EQ(_wtoi64(c.text), c.asInt64) << c.text;
  }
  EXPECT_EQ(_wtoi(nullptr), 0);
}

TEST(WideCompare, CaseFoldingCoversAsciiLettersOnly) {
  EXPECT_EQ(_wcsicmp(L"Path", L"PATH"), 0);
  EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
  EXPECT_GT(_wcsicmp(L"abcd", L"ABC"), 0);
  // The small and capital a with umlaut stay different.
  EXPECT_NE(_wcsicmp(L"\u00E4", L"\u00C4"), 0);
  // The first 12 characters end with the underscore; the 13th is where 1 meets 2.
  EXPECT_EQ(_wcsnicmp(L"LMN45HALSVC_1", L"lmn45halsvc_2", 12), 0);
  EXPECT_NE(_wcsnicmp(L"LMN45HALSVC_1", L"lmn45halsvc_2", 13), 0);
  // The comparison ends at the terminators, well before the count of 100.
  EXPECT_EQ(_wcsnicmp(L"ab", L"AB", 100), 0);
  errno = 0;
  // A null string gives INT_MAX, which reads as greater, so errno tells it from a real result.
  EXPECT_EQ(_wcsicmp(nullptr, L"x"), INT_MAX);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
