// The text of an INI file as lines, with the lookups and changes of the profile functions,
// and the two byte forms a file may have (UTF-16LE with its mark, or code page 1252). Each line
// read keeps its bytes as they were (its line end included), so that a change writes back every
// line it did not touch byte for byte, also bytes that the code page leaves unassigned (but for
// half a UTF-16 unit at the end of the file, which is left out when lines are added behind it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmn45::platform::ini {

// Code page 1252 (the ANSI code page) to and from wide text; a character outside the code
// page becomes "?".
std::wstring DecodeCp1252(std::string_view bytes);
std::string EncodeCp1252(std::wstring_view text);

// Section and key names compare folding the letters of ASCII and Latin-1.
bool SameName(std::wstring_view a, std::wstring_view b);

class IniText {
 public:
  // Parses a file's bytes; remembers whether they were UTF-16LE with the mark.
  static IniText FromBytes(const std::vector<uint8_t>& bytes);
  // The file's bytes in the form it was read in (new text: code page 1252): the lines read and
  // not changed as they were, new and changed lines ending in CR LF.
  std::vector<uint8_t> ToBytes() const;

  // The value of key in section (blanks around it and one pair of enclosing quotes removed).
  std::optional<std::wstring> Value(std::wstring_view section, std::wstring_view key) const;
  std::vector<std::wstring> SectionNames() const;
  std::vector<std::wstring> KeyNames(std::wstring_view section) const;

  // key = value in place, or appended at the end of the section, or in a new section.
  void Set(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  void DeleteKey(std::wstring_view section, std::wstring_view key);
  void DeleteSection(std::wstring_view section);

 private:
  // The name of a section header line, or nothing.
  static std::optional<std::wstring> SectionOf(std::wstring_view line);
  // The key of a key line ("name=value"), or nothing.
  static std::optional<std::wstring> KeyOf(std::wstring_view line);
  // The line range [first, end) of the first section of that name (first: its header).
  bool FindSection(std::wstring_view section, size_t& header, size_t& end) const;

  // A line's text without its end, and the bytes it was read from with its end (empty for a
  // line made or changed since).
  struct Line {
    std::wstring text;
    std::string bytes;
  };
  // The text in the file's form.
  std::string Encode(std::wstring_view text) const;

  std::vector<Line> m_lines;
  bool m_utf16 = false;
};

}  // namespace lmn45::platform::ini
