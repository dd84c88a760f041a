/*
 * Splits an INI file's bytes into lines, looks names up in them and joins the lines into bytes
 * again. Lookups read a line's decoded text, while ToBytes writes its raw bytes; empty raw bytes
 * mark a line made by Set, which is encoded afresh. Value, KeyNames and the changing methods go
 * through FindSection and so work on the first section of a name. The UTF-16 flag that FromBytes
 * sets decides the form of everything Encode returns.
 */
#include "platform/ini/IniText.h"

#include "platform/base/Utf.h"
#include "platform/locale/CodePage.h"

namespace lmn45::platform::ini {

namespace {

// In both ranges a small letter lies 0x20 above its capital: 0xE9 folds to 0xC9. 0xF7 is left out
// because it is the division sign, and 0xDF and 0xFF because their capitals are not in Latin-1.
wchar_t Fold(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<wchar_t>(c - 0x20);
  return c;
}

// The result is a view into the argument, so it must not outlive that text. Text of blanks alone
// gives an empty view.
std::wstring_view Trim(std::wstring_view text) {
  const wchar_t* blanks = L" \t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::wstring_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::wstring DecodeCp1252(std::string_view bytes) {
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  // The first call, with no buffer, only asks for the length; the second one fills the string. An
  // explicit size is passed, so zero bytes in the input do not end it.
  std::wstring text(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, text.data(), static_cast<int>(text.size()));
  return text;
}

std::string EncodeCp1252(std::wstring_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  std::string bytes(
      static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
  return bytes;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  // Fold turns one character into one character, so names of different length can never be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

IniText IniText::FromBytes(const std::vector<uint8_t>& bytes) {
  IniText ini;
  // This comes before the calls of Encode below, which read the flag.
  ini.m_utf16 = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  const std::string all(bytes.begin(), bytes.end());
  const std::string lf = ini.Encode(L"\n"), cr = ini.Encode(L"\r");
  // The search for LF steps by whole units from the start of the text. In UTF-16LE the characters
  // U+0A05 U+4E00 are the bytes 05 0A 00 4E, and a search at every byte would find a false LF (0A
  // 00) in their middle.
  const size_t unit = lf.size();
  size_t start = ini.m_utf16 ? 2 : 0;
  while (start < all.size()) {
    // The line's text ends at its LF (or at the last whole unit), less one CR before it.
    size_t end = start;
    while (end + unit <= all.size() && all.compare(end, unit, lf) != 0) end += unit;
    // In "A=1\r\nB" the LF is at 4, so next is 5 and the text ends at 3, before the CR. "B" has no
    // LF, so next is the size, 6, and the loop ends. An odd last byte also goes into the last
    // line's bytes.
    const size_t next = end + unit <= all.size() ? end + unit : all.size();
    if (end >= start + unit && all.compare(end - unit, unit, cr) == 0) end -= unit;
    Line line;
    line.text = ini.m_utf16 ? FromUtf16LE(all.data() + start, end - start)
                            : DecodeCp1252(std::string_view(all).substr(start, end - start));
    // At least one byte lies between start and next, so a line that was read never has empty
    // bytes, which ToBytes takes as the sign of a new line.
    line.bytes = all.substr(start, next - start);
    ini.m_lines.push_back(std::move(line));
    start = next;
  }
  return ini;
}

std::string IniText::Encode(std::wstring_view text) const {
  if (!m_utf16) return EncodeCp1252(text);
  std::vector<uint8_t> bytes = ToUtf16LE(text);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> IniText::ToBytes() const {
  std::string bytes = m_utf16 ? std::string("\xFF\xFE", 2) : std::string();
  const std::string lineEnd = Encode(L"\r\n"), lf = Encode(L"\n"), cr = Encode(L"\r");
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const Line& line = m_lines[i];
    if (line.bytes.empty()) {
      bytes += Encode(line.text) + lineEnd;
      continue;
    }
    // A last line without an end stays so while nothing follows it. Once lines follow, "A=1" gains
    // CR LF, and a line ending in a lone CR gains just the LF.
    const bool followed = i + 1 < m_lines.size();
    std::string_view kept = line.bytes;
    // The file's last line may end in half a UTF-16 unit, which no character reads from: when
    // lines follow it now, the half is left out, so that they begin on a whole unit.
    if (followed && kept.size() % lf.size() != 0) kept.remove_suffix(kept.size() % lf.size());
    bytes += kept;
    // The file's last line, read without an end, gets one when lines follow it now.
    if (!kept.ends_with(lf) && followed) bytes += kept.ends_with(cr) ? lf : lineEnd;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Text behind the "]" is ignored, and "[]" is a header with an empty name. A line with "[" but no
// "]" is no header, and KeyOf refuses it too.
std::optional<std::wstring> IniText::SectionOf(std::wstring_view line) {
  std::wstring_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != L'[') return std::nullopt;
  size_t close = trimmed.find(L']');
  if (close == std::wstring_view::npos) return std::nullopt;
  // The first character is "[", so close is at least 1 and the length cannot wrap.
  return std::wstring(Trim(trimmed.substr(1, close - 1)));
}

// The first "=" splits the line: "a=b=c" has the key "a". "=5" is a key line whose name is empty,
// which differs from no key at all.
std::optional<std::wstring> IniText::KeyOf(std::wstring_view line) {
  std::wstring_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == L';' || trimmed.front() == L'[') return std::nullopt;
  size_t equals = trimmed.find(L'=');
  if (equals == std::wstring_view::npos) return std::nullopt;
  return std::wstring(Trim(trimmed.substr(0, equals)));
}

bool IniText::FindSection(std::wstring_view section, size_t& header, size_t& end) const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    std::optional<std::wstring> name = SectionOf(m_lines[i].text);
    if (!name || !SameName(*name, Trim(section))) continue;
    header = i;
    // The section runs to the next header or the end of the file, so comments and empty lines
    // before that header belong to it and go with it in DeleteSection.
    end = i + 1;
    while (end < m_lines.size() && !SectionOf(m_lines[end].text)) ++end;
    return true;
  }
  return false;
}

std::optional<std::wstring> IniText::Value(std::wstring_view section, std::wstring_view key) const {
  size_t header = 0, end = 0;
  if (!FindSection(section, header, end)) return std::nullopt;
  for (size_t i = header + 1; i < end; ++i) {
    const std::wstring& text = m_lines[i].text;
    std::optional<std::wstring> name = KeyOf(text);
    if (!name || !SameName(*name, Trim(key))) continue;
    // KeyOf returned a name, so the text holds an "=", and the first one here is the one it split
    // at.
    std::wstring_view value = Trim(std::wstring_view(text).substr(text.find(L'=') + 1));
    // The size check keeps a value of one lone quote whole, while two quotes give the empty value.
    // Blanks inside the quotes stay.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
    return std::wstring(value);
  }
  return std::nullopt;
}

std::vector<std::wstring> IniText::SectionNames() const {
  std::vector<std::wstring> names;
  for (const Line& line : m_lines)
    if (std::optional<std::wstring> name = SectionOf(line.text)) names.push_back(*name);
  return names;
}

std::vector<std::wstring> IniText::KeyNames(std::wstring_view section) const {
  std::vector<std::wstring> names;
  size_t header = 0, end = 0;
  if (!FindSection(section, header, end)) return names;
  for (size_t i = header + 1; i < end; ++i)
    if (std::optional<std::wstring> name = KeyOf(m_lines[i].text)) names.push_back(*name);
  return names;
}

void IniText::Set(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
  // The empty bytes make ToBytes encode the line, so replacing "k = 0" ended by LF gives "k=1"
  // ended by CR LF. The value goes in untrimmed.
  Line line{std::wstring(Trim(key)) + L"=" + std::wstring(value), {}};
  size_t header = 0, end = 0;
  if (!FindSection(section, header, end)) {
    m_lines.push_back(Line{L"[" + std::wstring(Trim(section)) + L"]", {}});
    m_lines.push_back(line);
    return;
  }
  size_t last = header;  // the section's last line that is not empty
  for (size_t i = header + 1; i < end; ++i) {
    std::optional<std::wstring> name = KeyOf(m_lines[i].text);
    if (name && SameName(*name, Trim(key))) {
      m_lines[i] = line;
      return;
    }
    if (!Trim(m_lines[i].text).empty()) last = i;
  }
  // For "[A]", "x=1", an empty line and "[B]", last is 1, so the new key goes in at 2, above the
  // empty line. In a section without keys or comments it lands right under the header.
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(last + 1), line);
}

void IniText::DeleteKey(std::wstring_view section, std::wstring_view key) {
  size_t header = 0, end = 0;
  if (!FindSection(section, header, end)) return;
  for (size_t i = header + 1; i < end; ++i) {
    std::optional<std::wstring> name = KeyOf(m_lines[i].text);
    // The first match is the one Value reads; a further line with the same key stays and is found
    // from then on.
    if (name && SameName(*name, Trim(key))) {
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void IniText::DeleteSection(std::wstring_view section) {
  size_t header = 0, end = 0;
  if (!FindSection(section, header, end)) return;
  m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header), m_lines.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace lmn45::platform::ini
