/*
 * Checks the conversions in both directions, their size rules and errors, and the separation of
 * locales between threads.
 */
#include "platform/locale/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/WinError.h"

namespace {

TEST(CodePageTest, WideTextInWindows1252) {
  EXPECT_EQ(GetACP(), 1252u);
  const struct {
    const wchar_t* wide;
    const char* ansi;
    bool defaulted;
  } cases[] = {
      {L"LMN45", "LMN45", false},
      {L"\u00e9t\u00e9", "\xE9t\xE9", false},
      {L"\u20ac \u2122 \u0178", "\x80 \x99 \x9F", false},
      {L"\u4e2d", "?", true},
  };
  for (const auto& c : cases) {
    char out[16] = {};
    // Starts as neither TRUE nor FALSE: if the call left it unset, the cases that expect no
    // replacement would fail.
    BOOL defaulted = -1;
    int written = WideCharToMultiByte(CP_ACP, 0, c.wide, -1, out, sizeof(out), nullptr, &defaulted);
    EXPECT_EQ(written, static_cast<int>(std::string(c.ansi).size() + 1));
    EXPECT_STREQ(out, c.ansi);
    EXPECT_EQ(defaulted != FALSE, c.defaulted);
    wchar_t back[16] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, out, -1, back, 16), 0);
    // A replaced character cannot come back: U+4E2D became "?", so only the lossless cases are
    // compared.
    if (!c.defaulted) {
      EXPECT_STREQ(back, c.wide);
    }
  }
}

TEST(CodePageTest, SizesAndShortBuffers) {
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abcd", -1, nullptr, 0, nullptr, nullptr), 5);
  // The explicit count of 2 adds no terminator, while -1 above counts four letters and one.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abcd", 2, nullptr, 0, nullptr, nullptr), 2);
  char small[3];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abcd", -1, small, sizeof(small), nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, small, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char utf8[8] = {};
  // U+00E9 takes two bytes in UTF-8, and the terminator makes three.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, utf8, sizeof(utf8), nullptr, nullptr), 3);
  EXPECT_STREQ(utf8, "\xC3\xA9");
}

TEST(CodePageTest, ThreadLocaleIsPerThread) {
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  EXPECT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  LCID other = 0;
  // The new thread must see the initial 0x0409 although this one now holds 0x0407. The join comes
  // before the check, so the write to other is finished when it is read.
  std::thread([&] { other = GetThreadLocale(); }).join();
  EXPECT_EQ(other, 0x0409u);
  // Shows that the default id is resolved, and also puts this thread back to 0x0409, which the
  // first expectation relies on if the test runs again on the same thread.
  SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
}

}  // namespace
