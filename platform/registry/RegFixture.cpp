/*
 * Turns .reg text into registry calls. LoadRegFile decodes a file's bytes, LoadRegText joins
 * continued lines into logical ones, and a Loader applies these in order. A section line opens the
 * key that the value lines after it write to, so the order of lines matters. The first line that
 * fails stops the load, and its reason is passed back up to be prefixed with a line number.
 */
#include "platform/registry/RegFixture.h"

#include <cwctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/registry/RegKeys.h"
#include "platform/registry/Registry.h"

namespace lmn45::registry {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;

struct HiveName {
  const wchar_t* name;
  HKEY key;
};
const HiveName kHives[] = {
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {L"HKCU", HKEY_CURRENT_USER},
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKEY_USERS", HKEY_USERS},                 {L"HKU", HKEY_USERS},
};

bool SameText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

std::wstring Trim(std::wstring_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return std::wstring(text.substr(begin, end - begin));
}

// Reads a quoted string at text[pos] (pos at the opening quote); pos moves past the closing one.
bool ReadQuoted(const std::wstring& text, size_t& pos, std::wstring& out) {
  if (pos >= text.size() || text[pos] != L'"') return false;
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    wchar_t c = text[pos];
    if (c == L'\\' && pos + 1 < text.size()) {
      out += text[++pos];
    } else if (c == L'"') {
      ++pos;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

// Splits at commas and converts one item at a time. Empty items are skipped, so 01,,02, gives the
// two bytes 01 02, and empty text gives none.
bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>& bytes) {
  bytes.clear();
  std::wstring item;
  auto flush = [&]() {
    std::wstring t = Trim(item);
    item.clear();
    if (t.empty()) return true;
    if (t.size() > 2) return false;
    for (wchar_t c : t)
      if (!std::iswxdigit(c)) return false;
    bytes.push_back(static_cast<BYTE>(std::wcstoul(t.c_str(), nullptr, 16)));
    return true;
  };
  for (wchar_t c : text) {
    if (c == L',') {
      if (!flush()) return false;
    } else {
      item += c;
    }
  }
  // The last item has no comma after it and is still waiting in item.
  return flush();
}

// Applies logical lines to the registry, holding at most one open key in m_key. reason is set
// where a method returns false.
class Loader {
 public:
  bool Line(const std::wstring& raw, std::wstring& reason) {
    std::wstring line = Trim(raw);
    if (line.empty() || line[0] == L';' || line == L"REGEDIT4" ||
        line.rfind(L"Windows Registry Editor", 0) == 0)
      return true;
    if (line[0] == L'[') return Section(line, reason);
    return Value(line, reason);
  }
  ~Loader() { Close(); }

 private:
  void Close() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
  }

  bool Section(const std::wstring& line, std::wstring& reason) {
    // Closing first means that a deleting section leaves no key open, so a value line after [-...]
    // is refused instead of going to the previous section's key.
    Close();
    // The comma operator stores the reason and yields false. A lone [ fails here too, so the next
    // line has at least two characters to cut.
    if (line.back() != L']') return (reason = L"a section must end in ]", false);
    std::wstring path = line.substr(1, line.size() - 2);
    bool remove = !path.empty() && path[0] == L'-';
    if (remove) path.erase(0, 1);
    HKEY hive;
    std::wstring rest;
    if (!SplitKeyPath(path, hive, rest)) return (reason = L"unknown hive in " + path, false);
    if (remove) {
      LONG rc = DeleteTreeInView(hive, rest.c_str(), KEY_WOW64_64KEY);  // as written, in a 32-bit process too
      // A key that is already absent counts as deleted, so the same text can be loaded again.
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return (reason = L"cannot delete " + path + L" (" + std::to_wstring(rc) + L")", false);
      return true;
    }
    // An existing key is opened, so a repeated section adds to it.
    LONG rc = RegCreateKeyExW(hive, rest.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &m_key, nullptr);
    if (rc != ERROR_SUCCESS) return (reason = L"cannot create " + path + L" (" + std::to_wstring(rc) + L")", false);
    return true;
  }

  bool Value(const std::wstring& line, std::wstring& reason) {
    if (!m_key) return (reason = L"a value outside a section", false);
    std::wstring name;
    size_t pos = 0;
    // @ leaves name empty, which the registry takes as the key's default value.
    if (line[0] == L'@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, name)) {
      return (reason = L"a value name must be quoted", false);
    }
    while (pos < line.size() && std::iswspace(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != L'=') return (reason = L"= expected after the value name", false);
    std::wstring data = Trim(std::wstring_view(line).substr(pos + 1));
    LONG rc = ERROR_SUCCESS;
    if (data == L"-") {
      rc = RegDeleteValueW(m_key, name.c_str());
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    } else if (!data.empty() && data[0] == L'"') {
      std::wstring text;
      size_t p = 0;
      // Only blanks may follow the closing quote, so a comment after the data is refused.
      if (!ReadQuoted(data, p, text) || !Trim(std::wstring_view(data).substr(p)).empty())
        return (reason = L"bad string data", false);
      // The size is in bytes and counts the terminating null: ab is stored as 3 * sizeof(wchar_t)
      // bytes.
      rc = RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else if (data.rfind(L"dword:", 0) == 0) {
      std::wstring digits = data.substr(6);
      // Eight hex digits are the most a DWORD holds. The digits are checked before wcstoul, which
      // would also take a sign or 0x and stop quietly at a bad character.
      if (digits.empty() || digits.size() > 8) return (reason = L"bad dword data", false);
      for (wchar_t c : digits)
        if (!std::iswxdigit(c)) return (reason = L"bad dword data", false);
      DWORD number = static_cast<DWORD>(std::wcstoul(digits.c_str(), nullptr, 16));
      rc = RegSetValueExW(m_key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    } else if (data.rfind(L"hex", 0) == 0) {
      // Plain hex: stays binary; hex(b): gives kind (b), digits b and so type 11.
      DWORD type = REG_BINARY;
      size_t colon = data.find(L':');
      if (colon == std::wstring::npos) return (reason = L"bad hex data", false);
      std::wstring kind = data.substr(3, colon - 3);
      if (!kind.empty()) {
        if (kind.size() < 3 || kind.front() != L'(' || kind.back() != L')') return (reason = L"bad hex type", false);
        std::wstring digits = kind.substr(1, kind.size() - 2);
        for (wchar_t c : digits)
          if (!std::iswxdigit(c)) return (reason = L"bad hex type", false);
        type = static_cast<DWORD>(std::wcstoul(digits.c_str(), nullptr, 16));
      }
      std::vector<BYTE> bytes;
      if (!ParseHexBytes(data.substr(colon + 1), bytes)) return (reason = L"bad hex bytes", false);
      // String data is listed as UTF-16LE bytes, but the registry calls take wchar_t text, so it
      // is converted and its size computed anew. The four bytes 41,00,00,00 are two UTF-16 units,
      // an A and a null.
      if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        std::wstring text = platform::FromUtf16LE(bytes.data(), bytes.size());
        rc = RegSetValueExW(m_key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.data()),
                            static_cast<DWORD>(text.size() * sizeof(wchar_t)));
      } else {
        rc = RegSetValueExW(m_key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
      }
    } else {
      return (reason = L"unknown data form: " + data, false);
    }
    if (rc != ERROR_SUCCESS) return (reason = L"cannot write the value (" + std::to_wstring(rc) + L")", false);
    return true;
  }

  HKEY m_key = nullptr;
};

}  // namespace

// Splits "HIVE\rest" into the predefined key and the rest.
bool SplitKeyPath(const std::wstring& path, HKEY& hive, std::wstring& rest) {
  // Without a backslash the whole path is the hive name and rest is empty. HKCU\Software\A gives
  // HKCU and Software\A. hive is not written for an unknown name, so callers must test the result
  // first.
  size_t slash = path.find(L'\\');
  std::wstring head = path.substr(0, slash);
  rest = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
  for (const HiveName& h : kHives)
    if (SameText(head, h.name)) {
      hive = h.key;
      return true;
    }
  return false;
}


bool LoadRegText(std::wstring_view text, std::wstring* error) {
  Loader loader;
  std::wstring logical;
  size_t lineNumber = 0, firstLine = 0;
  size_t pos = 0;
  // With <= a text that ends in a newline gets one more, empty line, which completes a continued
  // line still pending.
  while (pos <= text.size()) {
    size_t end = text.find(L'\n', pos);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring line(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (logical.empty()) firstLine = lineNumber;
    std::wstring trimmed = Trim(line);
    // A line that ends in a backslash goes on in the next one (hex data).
    if (!trimmed.empty() && trimmed.back() == L'\\' && trimmed[0] != L'[') {
      trimmed.pop_back();
      logical += trimmed;
      continue;
    }
    logical += trimmed;
    std::wstring reason;
    if (!loader.Line(logical, reason)) {
      if (error) *error = L"line " + std::to_wstring(firstLine) + L": " + reason;
      return false;
    }
    logical.clear();
  }
  return true;
}

bool LoadRegFile(const std::string& hostPath, std::wstring* error) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    if (error) *error = L"cannot read " + FromUtf8(hostPath);
    return false;
  }
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::wstring text;
  // FF FE is the UTF-16LE byte-order mark; without it the bytes are taken as UTF-8. Either mark is
  // removed, since one left in front would keep the first line from being recognised as a header,
  // comment or section.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    bytes.erase(bytes.begin(), bytes.begin() + 2);
    text = platform::FromUtf16LE(bytes.data(), bytes.size());
  } else {
    std::string utf8(bytes.begin(), bytes.end());
    if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
    text = FromUtf8(utf8);
  }
  return LoadRegText(text, error);
}

}  // namespace lmn45::registry
