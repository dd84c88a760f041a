/*
 * Builds wide text from Windows printf formats on a host whose own length rules differ. The
 * variadic entry points go through WinVFormat, which hands a private copy of the argument list to
 * Format. Format parses each conversion into a Spec and passes it to a helper that takes the value
 * from the shared Args and appends to the output. Numbers are rendered by the host's swprintf from
 * a rebuilt spec, while strings, characters and pointers are padded here. Any failure empties the
 * output. The end of the file holds separate decimal readers and ASCII case-insensitive
 * comparisons.
 */
#include "platform/base/WideFormat.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/base/Utf.h"

namespace lmn45::platform {

namespace {

// The argument list, passed on by address so that every reader advances the same list.
struct Args {
  // A va_list may be an array type that decays when passed as a parameter. Wrapping it in a struct
  // keeps the pointer type the same on every platform.
  va_list list;
};

// Switches the calling thread to the "C" locale for the life of the object.
class CLocaleScope {
 public:
  explicit CLocaleScope(bool active) {
    if (active) {
      // Created once, on the first active scope, then shared by all threads and kept for the life
      // of the process.
      static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
      if (cLocale) {
        m_previous = uselocale(cLocale);
        m_active = true;
      }
    }
  }
  ~CLocaleScope() {
    // Restore only after a successful switch: m_previous means nothing unless uselocale ran.
    if (m_active) {
      uselocale(m_previous);
    }
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t m_previous = nullptr;
  bool m_active = false;
};

enum class Size { Default, Char, Short, Long, LongLong, Pointer, LongDouble };

struct Spec {
  bool left = false;
  bool plus = false;
  bool blank = false;
  bool zero = false;
  bool alt = false;
  // 0 means no width. HostSpec leaves it out and Pad adds nothing.
  int width = 0;
  int precision = -1;  // -1: none
  Size size = Size::Default;
  bool wideMarker = false;    // l or w: the wide form of %c / %s / %C / %S
  bool narrowMarker = false;  // h
  wchar_t conversion = 0;
};

// The host printf spec for one number: flags, width, precision, the length and conversion.
std::wstring HostSpec(const Spec& s, const wchar_t* length, wchar_t conversion) {
  // The order is fixed by printf's grammar. Left alignment, width 8, precision 3, length ll and
  // conversion d give "%-8.3lld". A precision of 0 is still written, since ".0" differs from no
  // precision.
  std::wstring spec = L"%";
  if (s.left) spec += L'-';
  if (s.plus) spec += L'+';
  if (s.blank) spec += L' ';
  if (s.zero) spec += L'0';
  if (s.alt) spec += L'#';
  if (s.width > 0) spec += std::to_wstring(s.width);
  if (s.precision >= 0) {
    spec += L'.';
    spec += std::to_wstring(s.precision);
  }
  spec += length;
  spec += conversion;
  return spec;
}

// Runs the host's swprintf for one value, growing the buffer until the text fits.
template <class T>
bool HostFormat(std::wstring& out, const std::wstring& spec, T value) {
  // swprintf returns a negative number when the buffer is too small and does not tell the size it
  // needs, so the only way is to retry with more room. The value's type must match the length and
  // conversion in spec, because it travels through a variadic call.
  std::vector<wchar_t> buffer(64);
  for (;;) {
    int n = std::swprintf(buffer.data(), buffer.size(), spec.c_str(), value);
    if (n >= 0 && static_cast<size_t>(n) < buffer.size()) {
      out.append(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    // An encoding error is negative too and looks like a full buffer, so growth has to end. From
    // 64 characters, ten steps of four reach this limit, and that size is still tried before
    // giving up.
    if (buffer.size() >= (size_t{1} << 26)) {
      return false;
    }
    buffer.resize(buffer.size() * 4);
  }
}

// Pads with blanks only, whatever the zero flag says, and never shortens: width 5 and "ab" give
// three blanks, while a text longer than the width goes out whole.
void Pad(std::wstring& out, const Spec& s, std::wstring_view text) {
  size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
  size_t fill = width > text.size() ? width - text.size() : 0;
  if (!s.left) out.append(fill, L' ');
  out.append(text);
  if (s.left) out.append(fill, L' ');
}

// Reads the argument at its Windows width, then widens it to 64 bits so that one host length, ll,
// serves every size. Reading the wrong width here would also misplace all later arguments.
bool FormatInteger(std::wstring& out, const Spec& s, Args* a) {
  bool isSigned = s.conversion == L'd' || s.conversion == L'i';
  if (isSigned) {
    long long v = 0;
    switch (s.size) {
      // Types smaller than int arrive promoted to int, so they are read as int and cut down
      // afterwards: %hhd of 300 prints 44.
      case Size::Char: v = static_cast<signed char>(va_arg(a->list, int)); break;
      case Size::Short: v = static_cast<short>(va_arg(a->list, int)); break;
      case Size::LongLong: v = va_arg(a->list, long long); break;
      case Size::Pointer: v = static_cast<long long>(va_arg(a->list, intptr_t)); break;
      default: v = va_arg(a->list, int); break;  // none, l and I32 are 32 bits
    }
    return HostFormat(out, HostSpec(s, L"ll", L'd'), v);
  }
  unsigned long long v = 0;
  switch (s.size) {
    case Size::Char: v = static_cast<unsigned char>(va_arg(a->list, unsigned int)); break;
    case Size::Short: v = static_cast<unsigned short>(va_arg(a->list, unsigned int)); break;
    case Size::LongLong: v = va_arg(a->list, unsigned long long); break;
    case Size::Pointer: v = static_cast<unsigned long long>(va_arg(a->list, uintptr_t)); break;
    // Read as 32 bits without a sign, then zero-extended. That way %x of -1 prints ffffffff and
    // not sixteen digits.
    default: v = va_arg(a->list, unsigned int); break;
  }
  return HostFormat(out, HostSpec(s, L"ll", s.conversion), v);
}

// A float arrives promoted to double, so only the L prefix changes what is read. The decimal point
// follows the thread's locale, which Format has already set.
bool FormatFloat(std::wstring& out, const Spec& s, Args* a) {
  if (s.size == Size::LongDouble) {
    return HostFormat(out, HostSpec(s, L"L", s.conversion), va_arg(a->list, long double));
  }
  return HostFormat(out, HostSpec(s, L"", s.conversion), va_arg(a->list, double));
}

void FormatString(std::wstring& out, const Spec& s, Args* a) {
  // In a wide format %s is wide and %S narrow; h forces narrow, l and w force wide.
  bool wide = s.conversion == L's';
  if (s.narrowMarker) wide = false;
  if (s.wideMarker) wide = true;
  std::wstring text;
  if (wide) {
    const wchar_t* p = va_arg(a->list, const wchar_t*);
    if (!p) {
      text = L"(null)";
    } else if (s.precision >= 0) {
      // Looks at no more than precision characters, so the array needs no terminator when a
      // precision is given.
      text.assign(p, wcsnlen(p, static_cast<size_t>(s.precision)));
    } else {
      text = p;
    }
  } else {
    // A UTF-8 character takes at most four bytes, so a precision of 3 needs at most 12 bytes to
    // yield three characters.
    const char* p = va_arg(a->list, const char*);
    if (!p) {
      text = L"(null)";
    } else if (s.precision >= 0) {
      // Read no further than needed: a precision may bound an unterminated array.
      text = FromUtf8(std::string_view(p, strnlen(p, static_cast<size_t>(s.precision) * 4)));
    } else {
      text = FromUtf8(p);
    }
  }
  // The byte bound is generous: 12 bytes of plain ASCII decode to 12 characters and are cut to 3
  // here. The cut applies to the null text as well, so %.3s of a null pointer prints "(nu".
  if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) {
    text.resize(static_cast<size_t>(s.precision));
  }
  Pad(out, s, text);
}

void FormatChar(std::wstring& out, const Spec& s, Args* a) {
  bool wide = s.conversion == L'c';
  if (s.narrowMarker) wide = false;
  if (s.wideMarker) wide = true;
  int v = va_arg(a->list, int);
  // The narrow form goes through unsigned char so that a negative char is not sign-extended: -23
  // becomes 0xE9.
  wchar_t c = wide ? static_cast<wchar_t>(v) : static_cast<wchar_t>(static_cast<unsigned char>(v));
  // The view has an explicit length of 1, so a zero character is appended and counted like any
  // other.
  Pad(out, s, std::wstring_view(&c, 1));
}

bool FormatPointer(std::wstring& out, const Spec& s, Args* a) {
  auto v = reinterpret_cast<uintptr_t>(va_arg(a->list, void*));
  std::wstring digits;
  Spec hex;
  // The digits get their own fixed, zero-filled width first, and the caller's width is applied
  // later with blanks. In a 64-bit process %20p puts four blanks before 16 digits.
  hex.width = static_cast<int>(sizeof(void*) * 2);  // every digit of an address: 8 in a 32-bit process
  hex.zero = true;
  if (!HostFormat(digits, HostSpec(hex, L"ll", L'X'), static_cast<unsigned long long>(v))) {
    return false;
  }
  Pad(out, s, digits);
  return true;
}

// Reads a width or precision: digits, or '*' taken from the arguments.
int ReadCount(const wchar_t*& p, Args* a, bool* fromArgs) {
  *fromArgs = false;
  if (*p == L'*') {
    ++p;
    *fromArgs = true;
    return va_arg(a->list, int);
  }
  // With no digits the result is 0, so "%.f" has precision 0 and a missing width counts as none.
  long long v = 0;
  while (*p >= L'0' && *p <= L'9') {
    v = v * 10 + (*p - L'0');
    // Clamping at every digit keeps v small enough that the next multiplication by ten cannot
    // overflow.
    if (v > INT_MAX) {
      v = INT_MAX;
    }
    ++p;
  }
  return static_cast<int>(v);
}

// Moves p past a length prefix, if there is one, and leaves it on the conversion character. Format
// and WinFormatFirstArgument both rely on it, so they agree on sizes.
bool ParseSize(const wchar_t*& p, Spec& s) {
  switch (*p) {
    case L'h':
      ++p;
      // The marker matters to strings and characters only; integers look at size.
      s.narrowMarker = true;
      if (*p == L'h') {
        ++p;
        s.size = Size::Char;
      } else {
        s.size = Size::Short;
      }
      return true;
    case L'l':
      ++p;
      if (*p == L'l') {
        ++p;
        s.size = Size::LongLong;
      } else {
        s.size = Size::Long;
        s.wideMarker = true;
      }
      return true;
    case L'w':
      ++p;
      // Size stays Default, so %wd still reads a plain int.
      s.wideMarker = true;
      return true;
    case L'L':
      ++p;
      s.size = Size::LongDouble;
      return true;
    case L'q':
    case L'j':
      ++p;
      s.size = Size::LongLong;
      return true;
    case L'z':
    case L't':
      ++p;
      s.size = Size::Pointer;
      return true;
    case L'I':
      if (p[1] == L'6' && p[2] == L'4') {
        p += 3;
        s.size = Size::LongLong;
      } else if (p[1] == L'3' && p[2] == L'2') {
        p += 3;
        s.size = Size::Long;
      } else {
        ++p;
        s.size = Size::Pointer;
      }
      return true;
    default:
      return true;
  }
}

// Skips flags, width and precision as Format reads them, without taking '*' from arguments.
void SkipFlagsWidthAndPrecision(const wchar_t*& p) {
  while (*p && std::wcschr(L"-+ 0#", *p) != nullptr) ++p;
  while ((*p >= L'0' && *p <= L'9') || *p == L'*' || *p == L'.') ++p;
}

int Format(std::wstring& out, FormatLocale locale, const wchar_t* format, Args* a) {
  // The output is cleared before any argument is read, so no argument may point into it.
  out.clear();
  if (!format) {
    return -1;
  }
  // Lives until every return below, so the thread's locale is restored on failure as well.
  CLocaleScope scope(locale == FormatLocale::C);
  const wchar_t* p = format;
  while (*p) {
    if (*p != L'%') {
      const wchar_t* start = p;
      while (*p && *p != L'%') ++p;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    // Only an immediate second percent sign is a literal. "%5%" is parsed as a conversion and
    // refused.
    if (*p == L'%') {
      out += L'%';
      ++p;
      continue;
    }
    Spec s;
    // Flags may come in any order and repeat. They must be taken before the width: in "%08d" the 0
    // is a flag and 8 the width.
    for (;; ++p) {
      if (*p == L'-') s.left = true;
      else if (*p == L'+') s.plus = true;
      else if (*p == L' ') s.blank = true;
      else if (*p == L'0') s.zero = true;
      else if (*p == L'#') s.alt = true;
      else break;
    }
    bool fromArgs = false;
    s.width = ReadCount(p, a, &fromArgs);
    if (s.width < 0) {
      // A negative width from the arguments means left alignment.
      s.left = true;
      // Negating INT_MIN would overflow, so it becomes the largest width instead.
      s.width = s.width == INT_MIN ? INT_MAX : -s.width;
    }
    if (*p == L'.') {
      ++p;
      s.precision = ReadCount(p, a, &fromArgs);
      // A negative precision from the arguments counts as none, so "%.*s" with -1 prints the whole
      // string.
      if (s.precision < 0) {
        s.precision = -1;
      }
    }
    ParseSize(p, s);
    s.conversion = *p;
    // The format ended inside a conversion, as in "100%".
    if (!s.conversion) {
      out.clear();
      return -1;
    }
    ++p;
    bool ok = true;
    switch (s.conversion) {
      case L'd':
      case L'i':
      case L'u':
      case L'x':
      case L'X':
      case L'o':
        ok = FormatInteger(out, s, a);
        break;
      case L'f':
      case L'F':
      case L'e':
      case L'E':
      case L'g':
      case L'G':
      case L'a':
      case L'A':
        ok = FormatFloat(out, s, a);
        break;
      case L's':
      case L'S':
        FormatString(out, s, a);
        break;
      case L'c':
      case L'C':
        FormatChar(out, s, a);
        break;
      case L'p':
        ok = FormatPointer(out, s, a);
        break;
      default:
        ok = false;  // %n and anything unknown
        break;
    }
    // Text already produced is dropped, so a caller never sees half a result. The size check keeps
    // the length within the int that is returned.
    if (!ok || out.size() > static_cast<size_t>(INT_MAX)) {
      out.clear();
      return -1;
    }
  }
  return static_cast<int>(out.size());
}

}  // namespace

int WinVFormat(std::wstring& out, FormatLocale locale, const wchar_t* format, va_list args) {
  Args a;
  // Works on a copy, so the caller's list is not advanced and the caller still has to end it.
  va_copy(a.list, args);
  int n = Format(out, locale, format, &a);
  va_end(a.list);
  return n;
}

int WinFormat(std::wstring& out, FormatLocale locale, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = WinVFormat(out, locale, format, args);
  va_end(args);
  return n;
}

int WinVFormatBuffer(wchar_t* buffer, size_t count, FormatLocale locale, const wchar_t* format, va_list args) {
  if (!buffer || count == 0) {
    return -1;
  }
  std::wstring text;
  int n = WinVFormat(text, locale, format, args);
  // All or nothing, with no truncation: a text of 5 characters needs a count of at least 6 for its
  // terminator.
  if (n < 0 || text.size() + 1 > count) {
    buffer[0] = L'\0';
    return -1;
  }
  // Copies by length, so embedded zero characters survive, and the extra one is the terminator.
  wmemcpy(buffer, text.c_str(), text.size() + 1);
  return n;
}

int WinFormatBuffer(wchar_t* buffer, size_t count, FormatLocale locale, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = WinVFormatBuffer(buffer, count, locale, format, args);
  va_end(args);
  return n;
}

// Returns at the first real conversion, passing over %% pairs. The answer describes the
// conversion's own value, not an int that a '*' takes.
FormatArgument WinFormatFirstArgument(const wchar_t* format) {
  if (!format) {
    return FormatArgument::None;
  }
  for (const wchar_t* p = std::wcschr(format, L'%'); p != nullptr; p = std::wcschr(p, L'%')) {
    ++p;
    if (*p == L'%') {
      ++p;
      continue;
    }
    SkipFlagsWidthAndPrecision(p);
    Spec s;
    ParseSize(p, s);
    // wcschr also finds the terminator, so the end of the format has to be ruled out first.
    if (*p != L'\0' && std::wcschr(L"diuxXo", *p) != nullptr) {  // the conversions of FormatInteger
      // Must stay in step with the sizes FormatInteger reads: "%I64u" gives Int64, "%lx" gives
      // Int32.
      if (s.size == Size::LongLong) return FormatArgument::Int64;
      if (s.size == Size::Pointer) return FormatArgument::PointerSized;
      return FormatArgument::Int32;
    }
    if (*p == L'c' || *p == L'C') return FormatArgument::Int32;
    return *p == L'p' ? FormatArgument::Address : FormatArgument::None;
  }
  return FormatArgument::None;
}

std::wstring WinFormatString(FormatLocale locale, const wchar_t* format, ...) {
  std::wstring out;
  va_list args;
  va_start(args, format);
  // The result can be ignored because a failed format leaves out empty.
  WinVFormat(out, locale, format, args);
  va_end(args);
  return out;
}

}  // namespace lmn45::platform

namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Reads the decimal number at text, saturating at [minimum, maximum].
long long ReadDecimal(const wchar_t* text, long long minimum, long long maximum) {
  if (!text) {
    return 0;
  }
  const wchar_t* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') {
    negative = *p == L'-';
    ++p;
  }
  // Accumulate as a negative number, which reaches the most negative value.
  long long v = 0;
  bool overflow = false;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    int digit = *p - L'0';
    if (!overflow) {
      // Tests before multiplying, so v never passes minimum. Division rounds toward zero: for
      // INT_MIN and digit 8 the bound is -214748364, so 2147483648 can still be accumulated; for
      // digit 9 it is -214748363, and the same v overflows.
      if (v < (minimum + digit) / 10) {
        overflow = true;
      } else {
        v = v * 10 - digit;
      }
    }
  }
  if (overflow) {
    errno = ERANGE;
    return negative ? minimum : maximum;
  }
  if (negative) {
    return v;
  }
  // The negative range is one larger than the positive one. "2147483648" without a sign fits while
  // accumulating but is beyond INT_MAX, so it saturates here, and the negation below cannot
  // overflow.
  if (v < -maximum) {
    errno = ERANGE;
    return maximum;
  }
  return -v;
}

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

}  // namespace

// The limits passed are those of the return type, so the cast loses nothing.
int _wtoi(const wchar_t* text) { return static_cast<int>(ReadDecimal(text, INT_MIN, INT_MAX)); }

LONG _wtol(const wchar_t* text) { return static_cast<LONG>(ReadDecimal(text, INT32_MIN, INT32_MAX)); }

LONGLONG _wtoi64(const wchar_t* text) { return ReadDecimal(text, LLONG_MIN, LLONG_MAX); }

int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count) {
  if (!a || !b) {
    errno = EINVAL;
    return INT_MAX;
  }
  for (size_t i = 0; i < count; ++i) {
    wchar_t ca = FoldAscii(a[i]);
    wchar_t cb = FoldAscii(b[i]);
    if (ca != cb) {
      // The order is that of the folded, lower-case values, so '_' sorts before every letter.
      return ca < cb ? -1 : 1;
    }
    // Both strings end here. This stop is what lets _wcsicmp pass an unlimited count.
    if (ca == L'\0') {
      return 0;
    }
  }
  return 0;
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return _wcsnicmp(a, b, SIZE_MAX); }
