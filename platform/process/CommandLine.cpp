/*
 * Splits a command line into words and packs them into the single block that CommandLineToArgvW
 * returns. SplitCommandLine takes the program word by its simpler rule, then hands the rest to
 * SplitArguments, which applies the backslash and quote rules. The splitting works on views and
 * strings and cannot fail on malformed quoting: an unclosed quote simply runs to the end of the
 * text.
 */
#include "platform/process/CommandLine.h"

#include <cstring>

#include "platform/base/LocalMemory.h"
#include "platform/base/WinError.h"
#include "platform/module/Module.h"

namespace lmn45::process {

std::vector<std::wstring> SplitArguments(std::wstring_view rest) {
  std::vector<std::wstring> words;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    if (i >= rest.size()) break;
    std::wstring word;
    bool quoted = false;
    while (i < rest.size() && (quoted || !IsBlank(rest[i]))) {
      if (rest[i] == L'\\') {
        size_t slashes = 0;
        while (i < rest.size() && rest[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < rest.size() && rest[i] == L'"') {
          // Three backslashes and a quote give one backslash and a literal quote. With two, one
          // backslash is added and the quote is left in place, so the next round treats it as an
          // opening or closing quote.
          word.append(slashes / 2, L'\\');
          if (slashes % 2) {
            word += L'"';
            ++i;
          }
        } else {
          word.append(slashes, L'\\');
        }
      } else if (rest[i] == L'"') {
        // A doubled quote counts as a literal only inside a quoted part, and that part stays open
        // after it. Outside, the first quote opens and the second closes.
        if (quoted && i + 1 < rest.size() && rest[i + 1] == L'"') {
          word += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += rest[i++];
      }
    }
    // Pushed even when empty, so a "" standing alone becomes an empty argument and keeps its
    // position.
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine) {
  size_t i = 0;
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  if (i >= commandLine.size()) return {};
  std::wstring program;
  if (commandLine[i] == L'"') {
    size_t end = commandLine.find(L'"', i + 1);
    if (end == std::wstring_view::npos) end = commandLine.size();
    program = commandLine.substr(i + 1, end - i - 1);
    // The rest starts right behind the closing quote, blank or not: "a b"c d gives the program a
    // b, then the words c and d.
    i = end < commandLine.size() ? end + 1 : end;
  } else {
    size_t end = i;
    while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
    program = commandLine.substr(i, end - i);
    i = end;
  }
  std::vector<std::wstring> words{program};
  for (std::wstring& word : SplitArguments(commandLine.substr(i))) words.push_back(std::move(word));
  return words;
}

}  // namespace lmn45::process

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> words;
  if (commandLine == nullptr || *commandLine == 0) {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    words.emplace_back(path, length);
  } else {
    words = lmn45::process::SplitCommandLine(commandLine);
  }
  // The pointers first, then the words, in one block.
  size_t bytes = (words.size() + 1) * sizeof(LPWSTR);
  for (const std::wstring& word : words) bytes += (word.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
  if (block == nullptr) return nullptr;
  // The text begins after one pointer per word plus the closing null pointer, so two words put it
  // behind three pointers.
  auto* text = reinterpret_cast<WCHAR*>(block + words.size() + 1);
  for (size_t i = 0; i < words.size(); ++i) {
    block[i] = text;
    std::memcpy(text, words[i].c_str(), (words[i].size() + 1) * sizeof(WCHAR));
    text += words[i].size() + 1;
  }
  block[words.size()] = nullptr;
  *count = static_cast<int>(words.size());
  return block;
}
