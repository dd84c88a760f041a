/*
 * Applies or removes registry keys described by a nested script below HKCR. LoadRegistrarScript
 * fetches the text from a module's resources, and RunRegistrarScript parses all of it into Key
 * trees before it touches the registry, so a syntax error changes nothing. It then walks the trees
 * with RegisterKey or UnregisterKey. An error during the walk stops it, and changes made up to
 * then stay in place.
 */
#include "halsvc/Registrar.h"

#include <cwctype>
#include <memory>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/com/RegistryText.h"
#include "platform/module/Module.h"
#include "platform/registry/Registry.h"
#include "platform/resource/Resource.h"

namespace lmn45::halsvc {
namespace {

struct Value {
  std::wstring name;  // empty: the default value
  wchar_t type = L's';
  std::wstring data;
};

// The mode governs deletion: ForceRemove clears the old tree before registering, NoRemove keeps
// the key when unregistering, and a Normal key is deleted with its whole subtree when
// unregistering.
struct Key {
  enum class Mode { Normal, NoRemove, ForceRemove } mode = Mode::Normal;
  std::wstring name;
  std::vector<Value> values;
  std::vector<Key> subkeys;
};

// A recursive-descent reader that moves one position through the script. It holds references to
// the text and the replacements, so both must outlive it. False from Word, Data or ParseKey ends
// the whole parse.
class Parser {
 public:
  Parser(const std::wstring& text, const Replacements& replacements) : m_text(text), m_replacements(replacements) {}

  bool ParseRoot(std::vector<Key>* keys) {
    std::wstring root;
    if (!Word(&root) || !EqualsNoCase(root, L"HKCR") || !Expect(L'{')) return false;
    while (Skip() && Peek() != L'}') {
      Key key;
      if (!ParseKey(&key)) return false;
      keys->push_back(std::move(key));
    }
    // A missing brace fails here, and so does anything but blanks after the closing one.
    return Expect(L'}') && !Skip();
  }

 private:
  static bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    std::wstring lower;
    for (wchar_t c : a) lower += static_cast<wchar_t>(std::towlower(c));
    std::wstring other;
    for (const wchar_t* p = b; *p; ++p) other += static_cast<wchar_t>(std::towlower(*p));
    return lower == other;
  }

  // Skips blanks; false at the end of the text.
  bool Skip() {
    while (m_pos < m_text.size() && std::iswspace(m_text[m_pos])) ++m_pos;
    return m_pos < m_text.size();
  }
  wchar_t Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : L'\0'; }
  bool Expect(wchar_t c) {
    if (!Skip() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }

  // A bare word or a quoted text ('' inside stands for one quote), with replacements made.
  bool Word(std::wstring* out) {
    if (!Skip()) return false;
    std::wstring raw;
    if (m_text[m_pos] == L'\'') {
      ++m_pos;
      for (;;) {
        if (m_pos >= m_text.size()) return false;
        wchar_t c = m_text[m_pos++];
        if (c == L'\'') {
          // A quote directly followed by another is text, so 'it''s' reads as it's; a single one
          // ends the word.
          if (Peek() != L'\'') break;
          ++m_pos;
        }
        raw += c;
      }
    } else {
      while (m_pos < m_text.size() && !std::iswspace(m_text[m_pos]) && m_text[m_pos] != L'{' &&
             m_text[m_pos] != L'}' && m_text[m_pos] != L'=' && m_text[m_pos] != L'\'')
        raw += m_text[m_pos++];
      // A bare word cannot be empty, as when a brace or "=" stands in its place. Quoted text may
      // be, and gives an empty string.
      if (raw.empty()) return false;
    }
    return Replace(raw, out);
  }

  // Swaps each %NAME% for its replacement, and %% for one percent sign. An unknown name or an
  // unpaired percent sign fails the parse. Inserted text is not scanned again, so percent signs
  // inside a replacement stay as they are.
  bool Replace(const std::wstring& raw, std::wstring* out) {
    out->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != L'%') {
        *out += raw[i];
        continue;
      }
      size_t end = raw.find(L'%', i + 1);
      if (end == std::wstring::npos) return false;
      std::wstring name = raw.substr(i + 1, end - i - 1);
      if (name.empty()) {
        *out += L'%';
      } else {
        auto found = m_replacements.find(name);
        if (found == m_replacements.end()) return false;
        *out += found->second;
      }
      i = end;
    }
    return true;
  }

  // "= s 'text'" or "= d 'number'" after the '=' has been seen.
  bool Data(Value* value) {
    std::wstring type;
    if (!Word(&type) || (type != L"s" && type != L"d")) return false;
    value->type = type[0];
    return Word(&value->data);
  }

  // Reads an optional mode word, the name, an optional "= type data" for the default value, and an
  // optional block in braces. Subkeys in the block are read by recursion.
  bool ParseKey(Key* key) {
    std::wstring name;
    if (!Word(&name)) return false;
    if (EqualsNoCase(name, L"NoRemove") || EqualsNoCase(name, L"ForceRemove")) {
      key->mode = EqualsNoCase(name, L"NoRemove") ? Key::Mode::NoRemove : Key::Mode::ForceRemove;
      if (!Word(&name)) return false;
    }
    key->name = name;
    if (Skip() && Peek() == L'=') {
      ++m_pos;
      Value value;
      if (!Data(&value)) return false;
      key->values.push_back(std::move(value));
    }
    // A key without a block is complete, even at the end of the text.
    if (!Skip() || Peek() != L'{') return true;
    ++m_pos;
    while (Skip() && Peek() != L'}') {
      // The first word tells a value from a subkey. For a subkey the position goes back, because
      // ParseKey has to read that word itself as mode or name.
      size_t mark = m_pos;
      std::wstring word;
      if (!Word(&word)) return false;
      if (EqualsNoCase(word, L"val")) {
        Value value;
        if (!Word(&value.name) || !Expect(L'=') || !Data(&value)) return false;
        key->values.push_back(std::move(value));
        continue;
      }
      m_pos = mark;
      Key subkey;
      if (!ParseKey(&subkey)) return false;
      key->subkeys.push_back(std::move(subkey));
    }
    return Expect(L'}');
  }

  const std::wstring& m_text;
  const Replacements& m_replacements;
  size_t m_pos = 0;
};

LONG SetValue(HKEY key, const Value& value) {
  const wchar_t* name = value.name.empty() ? nullptr : value.name.c_str();
  if (value.type == L'd') {
    // Base 0 lets the script choose the notation: "16" and "0x10" both give 16.
    DWORD number = static_cast<DWORD>(std::wcstoul(value.data.c_str(), nullptr, 0));
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  }
  return SetStringValue(key, name, value.data);
}

LONG RegisterKey(HKEY root, const std::wstring& parent, const Key& key) {
  std::wstring path = parent + key.name;
  // The result is ignored because on a first registration there is no tree to delete.
  if (key.mode == Key::Mode::ForceRemove) RegDeleteTreeW(root, path.c_str());
  HKEY handle = nullptr;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  for (const Value& value : key.values) {
    rc = SetValue(handle, value);
    if (rc != ERROR_SUCCESS) break;
  }
  // Subkeys are created by full path from root, so this handle is not needed for them and does not
  // stay open during the recursion.
  RegCloseKey(handle);
  for (size_t i = 0; rc == ERROR_SUCCESS && i < key.subkeys.size(); ++i) rc = RegisterKey(root, path + L"\\", key.subkeys[i]);
  return rc;
}

LONG UnregisterKey(HKEY root, const std::wstring& parent, const Key& key) {
  std::wstring path = parent + key.name;
  if (key.mode != Key::Mode::NoRemove) {
    LONG rc = RegDeleteTreeW(root, path.c_str());
    // A key that is already gone counts as removed, so unregistering twice succeeds.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  // A NoRemove key stays along with its own values; only its subkeys are visited.
  for (const Key& subkey : key.subkeys) {
    LONG rc = UnregisterKey(root, path + L"\\", subkey);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG SetStringValue(HKEY key, const wchar_t* name, const std::wstring& text) {
  // The size is in bytes and includes the terminator, as REG_SZ expects.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

HRESULT RunRegistrarScript(const std::wstring& script, const Replacements& replacements, bool doRegister,
                           bool perUser) {
  std::vector<Key> keys;
  Parser parser(script, replacements);
  if (!parser.ParseRoot(&keys)) return E_UNEXPECTED;
  std::wstring prefix;
  // The root and the path prefix depend on perUser, and the prefix goes in front of each top-level
  // key.
  HKEY root = lmn45::com::reg::ClassesRoot(perUser, &prefix);
  for (const Key& key : keys) {
    LONG rc = doRegister ? RegisterKey(root, prefix, key) : UnregisterKey(root, prefix, key);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  }
  return S_OK;
}

// anchor is an address inside the module that holds the resource. Failure gives empty text, which
// RunRegistrarScript rejects with E_UNEXPECTED.
std::wstring LoadRegistrarScript(const void* anchor, WORD resourceId) {
  HMODULE module = lmn45::module::ModuleFromAddress(anchor);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
  if (!found) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  DWORD size = SizeofResource(module, found);
  if (!data || size < 2) return {};
  std::wstring text = lmn45::platform::FromUtf16LE(data, size);
  // A byte order mark left in place would become part of the first word, which would then not
  // equal HKCR.
  if (!text.empty() && text[0] == L'\xFEFF') text.erase(0, 1);
  return text;
}

}  // namespace lmn45::halsvc
