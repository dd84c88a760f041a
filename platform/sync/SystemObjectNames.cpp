/*
 * Tells whether a name belongs to a fixed set by comparing its start and end, ignoring case, with
 * a small table of patterns, where one match is enough.
 */
#include "platform/sync/SystemObjectNames.h"

#include <cwctype>

namespace lmn45::platform {
namespace {

bool SameNoCase(const wchar_t* a, const wchar_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (towlower(static_cast<wint_t>(a[i])) != towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// A fixed name: its start and its end (either may be empty).
struct Pattern {
  std::wstring prefix;
  std::wstring suffix;
};

bool Matches(const std::wstring& name, const Pattern& pattern) {
  // Keeps prefix and suffix from sharing characters, and the suffix's start inside the name:
  // "ZEL_ON" has 6 characters, fewer than 4 + 3, and fails.
  if (name.size() < pattern.prefix.size() + pattern.suffix.size()) return false;
  // An empty prefix or suffix compares no characters and so fits any name.
  return SameNoCase(name.c_str(), pattern.prefix.c_str(), pattern.prefix.size()) &&
         SameNoCase(name.c_str() + name.size() - pattern.suffix.size(), pattern.suffix.c_str(), pattern.suffix.size());
}

}  // namespace

bool IsSystemObjectName(const std::wstring& name) {
  static const Pattern patterns[] = {
      {L"LMN45LLD_", L""},
      {L"ZEL_", L"_ON"},
      {L"", L"_ButtonThreadEvent"},
      {L"FW_UPDATER_", L""},
  };
  for (const Pattern& pattern : patterns)
    if (Matches(name, pattern)) return true;
  return false;
}

}  // namespace lmn45::platform
