/*
 * Turns a locale string into a language number, and a language number into the ready text, by
 * scanning small tables for the first match. Both functions fall back to English.
 */
#include "halsvc/LcdLanguage.h"

#include <cwctype>

namespace lmn45::halsvc {
namespace {

struct LocaleRule {
  const wchar_t* prefix;
  DWORD language;
};

// A language of 0 marks a prefix that needs its region to decide, which LcdLanguageOfLocale does
// itself.
constexpr LocaleRule kLocaleRules[] = {
    {L"pt", 1046}, {L"ru", 1049}, {L"fr", 1036}, {L"it", 1040}, {L"de", 1031},
    {L"es", 1034}, {L"ko", 1042}, {L"zh", 0},    {L"tr", 1055},
};

struct ReadyRow {
  WORD language;
  const wchar_t* entry;
};

constexpr ReadyRow kReadyRows[] = {
    {1046, L"TWAIN\tPronto para digitalizar\t\t"},
    {1049, L"TWAIN\tГотов к сканированию\t\t"},
    {1033, L"TWAIN\tReady to scan\t\t"},
    {1036, L"TWAIN\tPrêt à numériser\t\t"},
    {1040, L"TWAIN\tPronto per la digitalizzazione\t\t"},
    {1031, L"TWAIN\tBereit zum Scannen\t\t"},
    {1034, L"TWAIN\tListo para escanear\t\t"},
    {1042, L"TWAIN\t스캔할 준비\t\t"},
    {2052, L"TWAIN\t可以扫描了\t\t"},
    {1028, L"TWAIN\t準備掃描\t\t"},
    {1055, L"TWAIN\tTarama için hazır\t\t"},
};
// Index of the 1033 row in kReadyRows; it has to follow that row if the table is reordered.
constexpr size_t kEnglishRow = 2;
constexpr int kReadyRepeats = 9;
constexpr DWORD kChinesePrimary = 4;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

DWORD LcdLanguageOfLocale(const wchar_t* locale) {
  // A null locale becomes empty text, matches no prefix and ends as 1033.
  std::wstring lower(locale ? locale : L"");
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  for (const LocaleRule& rule : kLocaleRules) {
    if (!StartsWith(lower, rule.prefix)) continue;
    if (rule.language != 0) return rule.language;
    return StartsWith(lower, L"zh_cn") || StartsWith(lower, L"zh_sg") ? 2052 : 1028;
  }
  return 1033;
}

std::wstring LcdReadyText(DWORD language) {
  const ReadyRow* row = &kReadyRows[kEnglishRow];
  for (const ReadyRow& candidate : kReadyRows) {
    // 3082 (0x0C0A) shares low byte 0x0A with 1034 and gets the Spanish row. 2052 and 1028 share
    // low byte 4 but differ in script, hence the full comparison.
    bool match = (language & 0xFFu) == kChinesePrimary ? candidate.language == language
                                                       : (candidate.language & 0xFFu) == (language & 0xFFu);
    if (match) {
      row = &candidate;
      break;
    }
  }
  std::wstring text = L"\t\t";
  for (int i = 0; i < kReadyRepeats; ++i) text += row->entry;
  return text;
}

}  // namespace lmn45::halsvc
