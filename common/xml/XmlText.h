// Text helpers of the store: XML white space, trimming, and the conversions between the
// store's wide strings and libxml2's UTF-8.
#pragma once

#include <string>
#include <string_view>

typedef unsigned char xmlChar;

namespace lmn45::xml {

constexpr bool IsXmlSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// text without XML white space at either end.
std::wstring_view Trim(std::wstring_view text);
// True for null, empty and white-space-only UTF-8 text.
bool IsBlankUtf8(const xmlChar* text);

// UTF-8 of libxml2 to a wide string (null gives empty).
std::wstring FromXmlChars(const xmlChar* text);
// A wide string (null gives empty) to UTF-8.
std::string ToXmlChars(const wchar_t* text);
std::string ToXmlChars(std::wstring_view text);

}  // namespace lmn45::xml
