/*
 * Pins down how a command line is split into words, first through SplitCommandLine with a table of
 * lines, then through the argv block of CommandLineToArgvW.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/LocalMemory.h"
#include "platform/process/CommandLine.h"

namespace {

using Words = std::vector<std::wstring>;

struct SplitCase {
  const wchar_t* line;
  Words words;
};

// Backslashes count only before a quote: two give one backslash and the quote still opens or
// closes, while three give a backslash and a literal quote. The program word follows its own rule,
// ending at its closing quote, so "c" after "C:\a\b" is a separate word.
TEST(CommandLineTest, WordsOfACommandLine) {
  const SplitCase cases[] = {
      {L"prog", {L"prog"}},
      {L"  prog   a  b\t c ", {L"prog", L"a", L"b", L"c"}},
      {L"prog -UnregServer", {L"prog", L"-UnregServer"}},
      {L"\"C:\\Program Files\\x.exe\" -y", {L"C:\\Program Files\\x.exe", L"-y"}},
      {L"C:\\Program Files\\x.exe -y", {L"C:\\Program", L"Files\\x.exe", L"-y"}},
      {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
      {L"prog a\"b c\"d", {L"prog", L"ab cd"}},
      {L"prog \"\"", {L"prog", L""}},
      {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
      {L"prog a\\\\b", {L"prog", L"a\\\\b"}},
      {L"prog a\\\"b", {L"prog", L"a\"b"}},
      {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
      {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
      {L"prog \"C:\\dir\\\\\"", {L"prog", L"C:\\dir\\"}},
      {L"\"C:\\a\\b\"c d", {L"C:\\a\\b", L"c", L"d"}},
      {L"\"C:\\no end", {L"C:\\no end"}},
      {L"prog \"open end", {L"prog", L"open end"}},
      {L"", {}},
      {L"   ", {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(lmn45::process::SplitCommandLine(c.line), c.words) << std::string(c.line, c.line + wcslen(c.line));
  }
}

TEST(CommandLineTest, ArgvBlockHoldsTheWords) {
  int count = -1;
  LPWSTR* words = CommandLineToArgvW(L"prog \"a b\" c", &count);
  ASSERT_NE(words, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(words[0], L"prog");
  EXPECT_STREQ(words[1], L"a b");
  EXPECT_STREQ(words[2], L"c");
  // The array ends with a null pointer that isn't counted.
  EXPECT_EQ(words[3], nullptr);
  LocalFree(words);

  // An empty line yields the path of the running executable, so this check depends on the test
  // binary's name.
  LPWSTR* own = CommandLineToArgvW(L"", &count);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_NE(std::wstring(own[0]).find(L"platform_process_test"), std::wstring::npos) << own[0];
  LocalFree(own);
  EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
}

}  // namespace
