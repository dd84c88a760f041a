// Windows command lines: one string that the started program splits into its words itself.
// The rules of the C runtime: words are separated by blanks and tabs; a double quote starts
// or ends a quoted part, in which blanks belong to the word and "" stands for one quote;
// 2n backslashes before a quote give n backslashes (the quote keeps its meaning), 2n + 1
// give n and a literal quote; other backslashes are literal. The first word (the program) is
// read more simply: a quoted first word ends at the next quote, another at the first blank.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

// The words of a command line, in one LocalAlloc block (free it with LocalFree); *count
// receives their number. An empty command line gives the executable's path as the one word.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

namespace lmn45::process {

// What separates the words of a command line.
inline bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
// The words after the program word, from where the program word ended.
std::vector<std::wstring> SplitArguments(std::wstring_view rest);

}  // namespace lmn45::process
