/*
 * Picks the display language and converts between display texts and the device's byte records. A
 * request goes through LcdRequestedLanguage, then LcdTableLanguage, whose result LcdLanguageIndex
 * turns into the table row that LcdEntry searches. The Build functions write numbers big-endian
 * while the reading functions take them in host order, so built bytes cannot be fed straight back.
 * The string table is shared, and the pointer from LcdEntry allows writing to it.
 */
#include "lld/driver/LcdStrings.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "platform/base/Utf.h"

namespace {

void Put16(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
void Put32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

constexpr DWORD kChinesePrimary = 0x04;

}  // namespace

int LcdLanguageIndex(DWORD dwLangId) {
  for (size_t i = 0; i < LCD_LANGUAGE_COUNT; ++i) {
    if (g_LcdLanguageIds[i] == dwLangId) return static_cast<int>(i);
  }
  return -1;
}

DWORD LcdTableLanguage(DWORD dwLangId) {
  for (DWORD id : g_LcdLanguageIds) {
    if ((id & 0xFF) != (dwLangId & 0xFF)) continue;
    // Chinese 1028 and 2052 share the low byte 0x04, so only the whole id tells them apart. For
    // other languages a regional id such as 0x0C0C matches an entry 0x040C.
    if ((dwLangId & 0xFF) == kChinesePrimary && id != dwLangId) continue;
    return id;
  }
  return 0;
}

DWORD LcdRequestedLanguage(const wchar_t* strLocale, DWORD dwLangId) {
  DWORD language = dwLangId;
  if (language == 0) {
    language = 1033;
  } else if ((language & 0x3FF) == kChinesePrimary) {
    // The sublanguage sits above the low 10 bits: 0x1004 gives 4 and so 2052, while 0x0C04 gives 3
    // and so 1028.
    const DWORD sub = language >> 10;
    language = (sub == 2 || sub == 4) ? 2052 : 1028;
  }
  if (strLocale == nullptr) return language;
  std::wstring locale = strLocale;
  for (wchar_t& c : locale) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  struct Prefix {
    const wchar_t* text;
    DWORD id;
  };
  static const Prefix kPrefixes[] = {{L"pt", 1046}, {L"ru", 1049}, {L"fr", 1036}, {L"it", 1040},
                                     {L"de", 1031}, {L"es", 1034}, {L"ko", 1042}};
  for (const Prefix& p : kPrefixes) {
    if (StartsWith(locale, p.text)) return p.id;
  }
  if (StartsWith(locale, L"zh")) return (StartsWith(locale, L"zh_cn") || StartsWith(locale, L"zh_sg")) ? 2052 : 1028;
  if (StartsWith(locale, L"tr")) return 1055;
  // A locale without a known prefix, such as en_us, leaves the choice to the LANGID.
  return language;
}

LcdStringEntry* LcdEntry(int languageIndex, WORD id) {
  if (languageIndex < 0 || static_cast<size_t>(languageIndex) >= LCD_LANGUAGE_COUNT) return nullptr;
  for (LcdStringEntry& entry : g_LcdStrings[languageIndex]) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::vector<BYTE> BuildLcdInfoHeader(DWORD dwLangId) {
  std::vector<BYTE> header(LCD_INFO_HEADER_SIZE, 0);
  header[2] = 0x02;
  header[3] = 0x14;
  Put32(&header[4], dwLangId);
  return header;
}

std::vector<BYTE> BuildLcdStringRecord(WORD id, const std::wstring& text) {
  std::vector<BYTE> record(LCD_STRING_RECORD_SIZE, 0);
  record[2] = 0x02;
  Put16(&record[3], LCD_STRING_RECORD_SIZE);
  Put16(&record[5], id);
  record[7] = 0x01;
  const std::wstring shown = text.substr(0, LCD_RECORD_TEXT_CHARS);
  std::vector<uint8_t> be = lmn45::platform::ToUtf16BE(shown);
  // A character outside the basic plane takes four bytes, so the bytes are bounded again after the
  // cut by characters. The limit of 254 fits both the one-byte length and the area from offset 11
  // to the record's end.
  const size_t bytes = std::min(be.size(), LCD_RECORD_TEXT_CHARS * 2);
  record[8] = static_cast<BYTE>(bytes);
  std::copy_n(be.begin(), bytes, record.begin() + 11);
  return record;
}

WORD LcdHeaderStringCount(const BYTE* header) {
  WORD n = 0;
  std::memcpy(&n, header + 8, sizeof n);
  return n;
}

DWORD LcdHeaderLanguage(const BYTE* header) {
  DWORD id = 0;
  std::memcpy(&id, header + 4, sizeof id);
  return id;
}

WORD LcdBlockReadSize(WORD n) {
  // For 47 strings this is 46 * 260 + 267 = 12227; for 0 the subtraction wraps and the result is
  // 7, the head alone.
  return static_cast<WORD>((static_cast<WORD>(n - 1) * LCD_DEVICE_RECORD_SIZE + 267) & 0xFFFF);
}

std::map<WORD, std::wstring> ParseLcdDeviceBlock(const BYTE* block, size_t bytesRead) {
  std::map<WORD, std::wstring> texts;
  if (block == nullptr || bytesRead < LCD_DEVICE_HEAD_SIZE) return texts;
  DWORD length = 0;
  std::memcpy(&length, block + 3, sizeof length);
  // The block's own length says how many records follow; the bytes that really arrived bound it.
  size_t announced = length >= 267 ? (length - 267) / LCD_DEVICE_RECORD_SIZE + 1 : 0;
  // A length of 787 announces (787 - 267) / 260 + 1 = 3 records; if 600 bytes arrived, (600 - 7) /
  // 260 = 2 are parsed and the partial third is dropped.
  const size_t arrived = (bytesRead - LCD_DEVICE_HEAD_SIZE) / LCD_DEVICE_RECORD_SIZE;
  if (announced > arrived) announced = arrived;
  for (size_t i = 0; i < announced; ++i) {
    const BYTE* record = block + LCD_DEVICE_HEAD_SIZE + i * LCD_DEVICE_RECORD_SIZE;
    WORD id = 0;
    std::memcpy(&id, record, sizeof id);
    std::wstring text = lmn45::platform::FromUtf16BE(record + 6, LCD_DEVICE_RECORD_SIZE - 6);
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    // A repeated id keeps the later text.
    texts[id] = text;
  }
  return texts;
}
