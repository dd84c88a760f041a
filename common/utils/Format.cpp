// FormatCLocale, FormatAlloc and FormatToWString over the platform's formatter of Windows wide
// printf formats.
#include "platform/base/WideFormat.h"

#include "common/utils/WinUtils.h"

using lmn45::platform::FormatLocale;

// Offers the platform formatter through fixed buffers and growing strings, in variadic and va_list
// forms. The FormatCLocale and FormatAlloc families use the C locale, the FormatToWString family
// the current one. Each variadic form hands its arguments to its V form, and a null format yields
// empty text.
int FormatCLocaleV(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
  if (buffer == nullptr || count == 0) return -1;
  if (format == nullptr) {
    buffer[0] = L'\0';
    return -1;
  }
  return lmn45::platform::WinVFormatBuffer(buffer, count, FormatLocale::C, format, args);
}

int FormatCLocale(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is held so that va_end runs before the return.
  int n = FormatCLocaleV(buffer, count, format, args);
  va_end(args);
  return n;
}

namespace {

// Returns false for a null format or a negative formatter result.
bool FormatInto(std::wstring& out, FormatLocale locale, const wchar_t* format, va_list args) {
  if (format == nullptr) {
    out.clear();
    return false;
  }
  return lmn45::platform::WinVFormat(out, locale, format, args) >= 0;
}

}  // namespace

std::wstring& FormatAllocV(std::wstring& out, const wchar_t* format, va_list args) {
  // The outcome is dropped; a caller that must detect failure in the current locale has
  // TryFormatToWStringV.
  FormatInto(out, FormatLocale::C, format, args);
  return out;
}

std::wstring& FormatAlloc(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatAllocV(out, format, args);
  va_end(args);
  return out;
}

bool TryFormatToWStringV(std::wstring& out, const wchar_t* format, va_list args) {
  return FormatInto(out, FormatLocale::Current, format, args);
}

std::wstring& FormatToWStringV(std::wstring& out, const wchar_t* format, va_list args) {
  FormatInto(out, FormatLocale::Current, format, args);
  return out;
}

std::wstring& FormatToWString(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatToWStringV(out, format, args);
  va_end(args);
  return out;
}
