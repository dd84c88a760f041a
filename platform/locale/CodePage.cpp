/*
 * Converts text between wide characters and either Windows-1252 or UTF-8, and keeps a locale id
 * per thread. Both conversions go the same way: check the arguments, copy the input into a string,
 * convert it whole, then measure the result and copy it out. Because the full result exists before
 * any output is written, a size query and a real call count the same units. One table serves both
 * directions of Windows-1252.
 */
#include "platform/locale/CodePage.h"

#include <string>

#include "platform/base/Utf.h"
#include "platform/base/WinError.h"

namespace {

// Windows-1252 0x80-0x9F; 0 marks the five unassigned bytes.
constexpr wchar_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Only 0x80 to 0x9F differ from Unicode's first 256 codes: 0x80 becomes U+20AC, while the
// unassigned 0x81 stays U+0081.
wchar_t FromAnsi(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80] ? kHighControls[byte - 0x80] : byte;
  return byte;
}

// The code-page byte of a character, or -1.
int ToAnsi(wchar_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
  // The table index gives the byte back: U+2122 stands at index 25, so it becomes 0x80 + 25 =
  // 0x99.
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == ch) return 0x80 + i;
  return -1;
}

// Adds no terminator of its own; one is present only if the input carried it. With size 0 the
// buffer is not touched and may be null. "abcd" with its terminator needs 5 bytes, so a 3-byte
// buffer receives "abc", unterminated, and the result is 0.
int Deliver(const std::string& bytes, LPSTR out, int size) {
  int needed = static_cast<int>(bytes.size());
  if (size == 0) return needed;
  if (size < needed) {
    bytes.copy(out, static_cast<size_t>(size));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  bytes.copy(out, bytes.size());
  return needed;
}

thread_local LCID t_threadLocale = 0x0409;

}  // namespace

UINT GetACP() { return 1252; }

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  // A null output buffer passes only together with size 0, the size query.
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || (CodePage != CP_ACP && CodePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is appended as a normal character, so it is converted and counted. An
  // explicit count takes exactly that many characters, embedded nulls included, and adds none.
  std::wstring text = cchWideChar == -1 ? std::wstring(lpWideCharStr) + L'\0'
                                        : std::wstring(lpWideCharStr, static_cast<size_t>(cchWideChar));
  // Cleared before converting, so it ends TRUE only if some character was replaced; the UTF-8
  // branch leaves it FALSE.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  std::string bytes;
  if (CodePage == CP_UTF8) {
    bytes = lmn45::platform::ToUtf8(text);
  } else {
    char fallback = lpDefaultChar ? *lpDefaultChar : '?';
    for (wchar_t ch : text) {
      int byte = ToAnsi(ch);
      if (byte < 0) {
        byte = static_cast<unsigned char>(fallback);
        if (lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
      }
      bytes += static_cast<char>(byte);
    }
  }
  return Deliver(bytes, lpMultiByteStr, cbMultiByte);
}

int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) || (CodePage != CP_ACP && CodePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string bytes = cbMultiByte == -1 ? std::string(lpMultiByteStr) + '\0'
                                        : std::string(lpMultiByteStr, static_cast<size_t>(cbMultiByte));
  std::wstring text;
  if (CodePage == CP_UTF8) {
    text = lmn45::platform::FromUtf8(bytes);
  } else {
    for (char byte : bytes) text += FromAnsi(static_cast<unsigned char>(byte));
  }
  int needed = static_cast<int>(text.size());
  if (cchWideChar == 0) return needed;
  if (cchWideChar < needed) {
    // As in Deliver, the part that fits is written without a terminator of its own, and the call
    // still answers 0.
    text.copy(lpWideCharStr, static_cast<size_t>(cchWideChar));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(lpWideCharStr, text.size());
  return needed;
}

LCID GetThreadLocale() { return t_threadLocale; }

BOOL SetThreadLocale(LCID Locale) {
  // The two default ids are resolved before storing, so GetThreadLocale returns 0x0409 for them;
  // any other id is kept as given.
  if (Locale == LOCALE_SYSTEM_DEFAULT || Locale == LOCALE_USER_DEFAULT) Locale = 0x0409;
  t_threadLocale = Locale;
  return TRUE;
}
