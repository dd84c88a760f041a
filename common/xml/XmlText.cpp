/*
 * Trims XML white space and converts between wide strings and libxml2's UTF-8, with null pointers
 * read as empty text.
 */
#include "common/xml/XmlText.h"

#include "platform/base/Utf.h"

namespace lmn45::xml {

// The result points into the caller's characters and must not outlive them.
std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsBlankUtf8(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text) {
    // Bytes of multi-byte UTF-8 sequences are 0x80 or above, so a bytewise test cannot mistake one
    // for white space.
    if (!IsXmlSpace(static_cast<wchar_t>(*text))) return false;
  }
  return true;
}

std::wstring FromXmlChars(const xmlChar* text) {
  if (text == nullptr) return {};
  return platform::FromUtf8(reinterpret_cast<const char*>(text));
}

std::string ToXmlChars(const wchar_t* text) {
  return text ? platform::ToUtf8(text) : std::string();
}

std::string ToXmlChars(std::wstring_view text) { return platform::ToUtf8(text); }

}  // namespace lmn45::xml
