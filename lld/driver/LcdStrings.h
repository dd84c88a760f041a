// The display texts of the scanner in eleven languages, and the records that carry them to and
// from the device.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

constexpr size_t LCD_LANGUAGE_COUNT = 11;
constexpr size_t LCD_STRING_COUNT = 47;
constexpr size_t LCD_TEXT_CHARS = 256;         // an entry's text, zero-terminated
constexpr size_t LCD_RECORD_TEXT_CHARS = 127;  // the text area of a string record
constexpr size_t LCD_INFO_HEADER_SIZE = 20;
constexpr size_t LCD_STRING_RECORD_SIZE = 265;
constexpr size_t LCD_DEVICE_HEAD_SIZE = 7;
constexpr size_t LCD_DEVICE_RECORD_SIZE = 260;

struct LcdStringEntry {
  WORD id;
  wchar_t text[LCD_TEXT_CHARS];
};

// The language order of the table.
extern const DWORD g_LcdLanguageIds[LCD_LANGUAGE_COUNT];
// The table itself; the profile lines (ids above 4000) are written at run time.
extern LcdStringEntry g_LcdStrings[LCD_LANGUAGE_COUNT][LCD_STRING_COUNT];

// The index of a LANGID in g_LcdLanguageIds, or -1.
int LcdLanguageIndex(DWORD dwLangId);
// The table language of a language: the first entry whose low byte matches (for Chinese the
// whole LANGID must match); 0 when none does.
DWORD LcdTableLanguage(DWORD dwLangId);
// The language asked for by a LANGID (0 = English; Chinese by its sublanguage) and an optional
// locale string that overrides it by its first letters.
DWORD LcdRequestedLanguage(const wchar_t* strLocale, DWORD dwLangId);
// The entry of an id in a language block, or null.
LcdStringEntry* LcdEntry(int languageIndex, WORD id);

// The 20-byte string-info header of a language.
std::vector<BYTE> BuildLcdInfoHeader(DWORD dwLangId);
// The 265-byte string record of one text (at most 127 characters; longer texts are cut).
std::vector<BYTE> BuildLcdStringRecord(WORD id, const std::wstring& text);

// The header and the string block as the command layer delivers them: numbers in host order
// (the texts stay UTF-16 big-endian).
// The number of strings the header announces and the language it reports.
WORD LcdHeaderStringCount(const BYTE* header);
DWORD LcdHeaderLanguage(const BYTE* header);
// The bytes to read for the string block of n strings: (n - 1) * 260 + 267, in 16 bits.
WORD LcdBlockReadSize(WORD n);
// The texts of a string block of which `bytesRead` bytes arrived: the records that the block's
// own length announces, but never past the bytes that arrived.
std::map<WORD, std::wstring> ParseLcdDeviceBlock(const BYTE* block, size_t bytesRead);
