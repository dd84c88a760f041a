// Gamma table and colour matrix texts: fixed-width "0x.." tokens separated by single blanks.
#include <cstring>
#include <string>

#include "common/trace/FuncTrace.h"
#include "lld/settings/ScannerSettingsBase.h"

namespace {

// Replaces the given separators by blanks and collapses runs of blanks into one.
std::wstring Normalise(const wchar_t* text, bool tabs) {
  std::wstring out;
  for (const wchar_t* p = text; *p; ++p) {
    wchar_t c = *p;
    if (c == L'\r' || c == L'\n' || (tabs && c == L'\t')) c = L' ';
    // Only a blank that follows a blank is dropped, so one at the very start stays. It pushes the
    // first token off position 0, and the read there then fails.
    if (c == L' ' && !out.empty() && out.back() == L' ') continue;
    out.push_back(c);
  }
  return out;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Reads "0x" and one to width hex digits at pos.
bool ReadHexToken(const std::wstring& text, size_t pos, int width, unsigned& value) {
  // The length test comes first, so the indexing stays in range and at least one character follows
  // the prefix. Only a lower-case x is accepted.
  if (pos + 2 >= text.size() || text[pos] != L'0' || text[pos + 1] != L'x') return false;
  value = 0;
  int digits = 0;
  // Stops at width digits or at the first character that is no hex digit, so "0x5" followed by a
  // blank gives 5. What follows the token is not checked.
  for (size_t i = pos + 2; i < text.size() && digits < width; ++i, ++digits) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return digits > 0;
}

}  // namespace

bool CZELScannerSettingsBase::ParseGamma(const wchar_t* text, BYTE* pbyData) {
  FUNC_TRACE(L"ParseGamma");
  const std::wstring tokens = Normalise(text ? text : L"", true);
  // 256 tokens of four characters and 255 blanks make 1279 characters, the shortest text that
  // passes.
  if (tokens.size() <= 1278) {
    LOG_ERROR(L"ParseGamma failed because of wrong string length");
    return false;
  }
  if (pbyData == nullptr) {
    LOG_ERROR(L"ParseGamma failed because of invalid pbyData");
    return false;
  }
  // Filled apart from the caller's buffer, so a bad token leaves pbyData unchanged. All 512 bytes
  // are copied on success; in the 8-bit layout the upper 256 are zero.
  BYTE table[GAMMA_TABLE_SIZE] = {};
  const bool wide = IsGamma16Bit();
  for (size_t n = 0; n < 256; ++n) {
    unsigned value = 0;
    // Tokens are found by position: four characters and a blank put token n at 5 * n, so token 2
    // must start at 10. A shorter token shifts those after it and makes the parse fail.
    if (!ReadHexToken(tokens, 5 * n, 2, value)) {
      LOG_ERROR(L"ParseGamma failed because of bad value");
      return false;
    }
    // In the 16-bit layout each entry takes two bytes, the first zero: entry 3 fills bytes 6 and
    // 7.
    if (wide) {
      table[2 * n] = 0x00;
      table[2 * n + 1] = static_cast<BYTE>(value);
    } else {
      table[n] = static_cast<BYTE>(value);
    }
  }
  std::memcpy(pbyData, table, sizeof(table));
  return true;
}

bool CZELScannerSettingsBase::ParseMatrix(const wchar_t* text, WORD* pMatrix) {
  FUNC_TRACE(L"ParseMatrix");
  // Tabs are not turned into blanks here, so each one counts as a character of its own in the
  // positions below.
  const std::wstring tokens = Normalise(text ? text : L"", false);
  // Nine tokens of five characters and eight separators make 53.
  if (tokens.size() < 53) {
    LOG_ERROR(L"ParseMatrix failed because of wrong string length");
    return false;
  }
  if (pMatrix == nullptr) {
    LOG_ERROR(L"ParseMatrix failed because of invalid pMatrix");
    return false;
  }
  WORD matrix[9];
  for (size_t n = 0; n < 9; ++n) {
    unsigned value = 0;
    // Token n starts at 6 * n. Three hex digits give at most 0xFFF, which fits a WORD.
    if (!ReadHexToken(tokens, 6 * n, 3, value)) {
      LOG_ERROR(L"ParseMatrix failed because of bad value");
      return false;
    }
    matrix[n] = static_cast<WORD>(value);
  }
  std::memcpy(pMatrix, matrix, sizeof(matrix));
  return true;
}
