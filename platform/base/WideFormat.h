// The one formatter for Windows wide printf formats, taken as written in Windows code:
//   %s %ls %ws    wide string          %S %hs %hS   narrow string (UTF-8)
//   %c %lc %wc    wide character       %C %hc       narrow character
//   %d %i %u %x %X %o with the size prefixes h, hh, l (32 bits, as on Windows), ll, I64,
//                 I32, I (pointer-sized), z, t, j
//   %f %F %e %E %g %G %a %A (L: long double), %p (upper-case hex digits, 16 or in a 32-bit
//   process 8), %%
//   flags - + blank 0 #, width and precision, both also as '*'.
// A null string prints "(null)". %n and unknown conversions are refused (result -1).
// Numbers are formatted either under the "C" locale, whatever the process locale is (decimal
// point, no grouping), or under the calling thread's current C runtime locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::platform {

enum class FormatLocale {
  C,        // the "C" locale: what documents, file names and commands need
  Current,  // the C runtime's current locale of the calling thread
};

// Format into out (replaced). The number of characters, or -1 (out empty) for a bad format.
int WinVFormat(std::wstring& out, FormatLocale locale, const wchar_t* format, va_list args);
int WinFormat(std::wstring& out, FormatLocale locale, const wchar_t* format, ...);
// Format into a caller's buffer of count characters. A text that does not fit, or a bad
// format, gives -1 and an empty buffer (when count > 0); else the characters written.
int WinVFormatBuffer(wchar_t* buffer, size_t count, FormatLocale locale, const wchar_t* format, va_list args);
int WinFormatBuffer(wchar_t* buffer, size_t count, FormatLocale locale, const wchar_t* format, ...);
// The formatted text, empty for a bad format.
std::wstring WinFormatString(FormatLocale locale, const wchar_t* format, ...);

// What the first conversion of a format reads from its arguments, by the formatter's own size
// rule: for a caller that holds a value of another width and hands it over as it is read.
enum class FormatArgument {
  None,          // no conversion, or one that reads no integer (strings, floating point)
  Int32,         // int: no size, h, hh, l, I32, and %c
  Int64,         // long long: ll, I64, j, q
  PointerSized,  // intptr_t: I, z, t (4 bytes in a 32-bit process)
  Address,       // void*: %p
};
FormatArgument WinFormatFirstArgument(const wchar_t* format);

}  // namespace lmn45::platform

// Decimal reading as the C runtime of Windows does it: skip leading white space, an optional
// sign, decimal digits up to the first other character; nothing readable gives 0. A value
// beyond the type's range saturates at its limit (and sets errno to ERANGE). Null gives 0.
int _wtoi(const wchar_t* text);
LONG _wtol(const wchar_t* text);
LONGLONG _wtoi64(const wchar_t* text);

// Case-insensitive comparison folding A-Z only (the "C" locale): <0, 0 or >0. A null
// argument gives INT_MAX (_NLSCMPERROR) with errno EINVAL.
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count);
