/*
 * Runs registry scripts that add keys and values or take them away again. Tokenize splits the
 * text, Parser builds a tree of roots and keys, and RegisterKey or UnregisterKey walks that tree.
 * The whole script is parsed and its roots are opened before a key in it is touched, so a syntax
 * error changes nothing; a registry error midway stops the run and leaves the earlier changes in
 * place. Replacements must be added before Run; they are filled in after tokenizing, so quotes or
 * braces in them cannot alter the structure.
 */
#include "platform/com/Registrar.h"

#include <cwctype>
#include <memory>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/registry/Registry.h"
#include "platform/resource/Resource.h"

namespace lmn45::com {
namespace {

// Used on replacement names when they are stored and when they are looked up, and on keywords,
// types and root names, which makes them all case-insensitive.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Quoted is kept apart from Word so that 'val' or 'Delete' in quotes is a name and not a keyword.
struct Token {
  enum Kind { Word, Quoted, Open, Close, Equals } kind;
  std::wstring text;
};

// The script's tokens; false for an unterminated quote.
bool Tokenize(const std::wstring& script, std::vector<Token>* tokens) {
  size_t i = 0;
  while (i < script.size()) {
    wchar_t c = script[i];
    if (std::iswspace(c)) {
      ++i;
    } else if (c == L'{' || c == L'}' || c == L'=') {
      tokens->push_back({c == L'{' ? Token::Open : c == L'}' ? Token::Close : Token::Equals, {}});
      ++i;
    } else if (c == L'\'') {
      std::wstring text;
      for (++i;; ++i) {
        if (i >= script.size()) return false;
        if (script[i] == L'\'') {
          // A doubled quote stands for one quote and does not end the text: 'it''s' becomes it's.
          if (i + 1 < script.size() && script[i + 1] == L'\'') {
            text += L'\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        // Blanks, braces and equals signs lose their meaning inside quotes.
        text += script[i];
      }
      tokens->push_back({Token::Quoted, text});
    } else {
      size_t start = i;
      // A word also ends at a quote, so ab'c' gives the word ab and the quoted text c.
      while (i < script.size() && !std::iswspace(script[i]) && script[i] != L'{' && script[i] != L'}' &&
             script[i] != L'=' && script[i] != L'\'')
        ++i;
      tokens->push_back({Token::Word, script.substr(start, i - start)});
    }
  }
  return true;
}

struct Value {
  std::wstring name;  // empty: the default value
  wchar_t type = L's';
  std::wstring data;
};

// The flag decides what happens in each direction. Normal: created, and deleted with its whole
// tree on unregistering. ForceRemove: the same, but an existing tree is deleted before creation.
// NoRemove: the key stays on unregistering, and only its listed values and subkeys are handled.
// Delete: deleted on registering, ignored on unregistering.
struct Key {
  enum Flag { Normal, NoRemove, ForceRemove, Delete } flag = Normal;
  std::wstring name;
  bool hasDefault = false;
  Value defaultValue;
  std::vector<Value> values;
  std::vector<Key> subkeys;
};

struct Root {
  std::wstring name;
  std::vector<Key> keys;
};

// A recursive descent parser with one token of lookahead. It keeps references to the tokens and
// replacements, which must outlive it. After a false result the output may be partly filled and
// has to be thrown away.
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const std::map<std::wstring, std::wstring>& replacements)
      : m_tokens(tokens), m_replacements(replacements) {}

  bool Script(std::vector<Root>* roots) {
    while (m_at < m_tokens.size()) {
      Root root;
      if (!Name(&root.name) || !Expect(Token::Open) || !Keys(&root.keys)) return false;
      roots->push_back(std::move(root));
    }
    return true;
  }

 private:
  bool Expect(Token::Kind kind) {
    if (m_at >= m_tokens.size() || m_tokens[m_at].kind != kind) return false;
    ++m_at;
    return true;
  }
  bool Peek(Token::Kind kind) const { return m_at < m_tokens.size() && m_tokens[m_at].kind == kind; }
  bool PeekWord(const wchar_t* word) const {
    return Peek(Token::Word) && Upper(m_tokens[m_at].text) == Upper(word);
  }

  // A name or text with its replacements made.
  bool Name(std::wstring* out) {
    if (!Peek(Token::Word) && !Peek(Token::Quoted)) return false;
    const std::wstring& text = m_tokens[m_at++].text;
    out->clear();
    // Text between two percent signs is looked up, and %% gives one percent sign. With MODULE set
    // to C:\a.dll, %Module%,1 becomes C:\a.dll,1. An unknown name or an unpaired percent sign
    // fails the whole script.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != L'%') {
        *out += text[i];
        continue;
      }
      size_t end = text.find(L'%', i + 1);
      if (end == std::wstring::npos) return false;
      if (end == i + 1) {
        *out += L'%';
      } else {
        auto it = m_replacements.find(Upper(text.substr(i + 1, end - i - 1)));
        if (it == m_replacements.end()) return false;
        *out += it->second;
      }
      // Going on after the closing sign means that inserted text is not scanned, so percent signs
      // in a replacement stay as they are.
      i = end;
    }
    return true;
  }

  // The type must be an unquoted letter. The data stays text here and is converted in SetValue: d
  // '0x10' gives the type d and the text 0x10.
  bool TypedData(Value* value) {
    if (!Peek(Token::Word)) return false;
    std::wstring type = Upper(m_tokens[m_at++].text);
    if (type != L"S" && type != L"D" && type != L"B" && type != L"M") return false;
    value->type = static_cast<wchar_t>(std::towlower(type[0]));
    return Name(&value->data);
  }

  // The keys of a root, up to its closing brace (a root holds no values).
  bool Keys(std::vector<Key>* keys) {
    while (!Peek(Token::Close)) {
      if (m_at >= m_tokens.size() || PeekWord(L"val") || !Item(keys)) return false;
    }
    ++m_at;
    return true;
  }

  // The block of key: its values and subkeys, up to the closing brace.
  bool Block(Key* key) {
    while (!Peek(Token::Close)) {
      if (m_at >= m_tokens.size()) return false;
      if (PeekWord(L"val")) {
        ++m_at;
        Value value;
        if (!Name(&value.name) || !Expect(Token::Equals) || !TypedData(&value)) return false;
        key->values.push_back(std::move(value));
        continue;
      }
      if (!Item(&key->subkeys)) return false;
    }
    ++m_at;
    return true;
  }

  // One key: [NoRemove|ForceRemove|Delete] name [= type 'data'] [{ block }].
  bool Item(std::vector<Key>* keys) {
    Key key;
    // A flag word in first place is taken as the flag, so a key with such a name has to be quoted.
    if (PeekWord(L"NoRemove")) key.flag = Key::NoRemove;
    else if (PeekWord(L"ForceRemove")) key.flag = Key::ForceRemove;
    else if (PeekWord(L"Delete")) key.flag = Key::Delete;
    if (key.flag != Key::Normal) ++m_at;
    if (!Name(&key.name)) return false;
    // An equals sign after the key's name gives the key's default value; named values come from
    // val entries in the block.
    if (Peek(Token::Equals)) {
      ++m_at;
      key.hasDefault = true;
      if (!TypedData(&key.defaultValue)) return false;
    }
    if (Peek(Token::Open)) {
      ++m_at;
      if (!Block(&key)) return false;
    }
    keys->push_back(std::move(key));
    return true;
  }

  const std::vector<Token>& m_tokens;
  const std::map<std::wstring, std::wstring>& m_replacements;
  size_t m_at = 0;
};

LONG SetValue(HKEY key, const Value& value) {
  // A null name addresses the key's default value.
  const wchar_t* name = value.name.empty() ? nullptr : value.name.c_str();
  switch (value.type) {
    case L'd': {
      // Base 0 lets the text choose its base: 0x10 is 16, 10 is 10 and 010 is 8. Text that is no
      // number gives 0.
      DWORD number = static_cast<DWORD>(std::wcstoul(value.data.c_str(), nullptr, 0));
      return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    case L'b': {
      std::vector<BYTE> bytes;
      // Each pair of hex digits is one byte, so 01ff gives 01 FF; a last digit without a partner
      // is left out.
      for (size_t i = 0; i + 1 < value.data.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::wcstoul(value.data.substr(i, 2).c_str(), nullptr, 16)));
      return RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    case L'm': {
      std::wstring multi = value.data;
      // The script writes the separator as a backslash and a zero; each such pair becomes one null
      // character. Two more nulls then end the last string and the list: a\0b is stored as five
      // characters, a, null, b, null, null.
      for (size_t at; (at = multi.find(L"\\0")) != std::wstring::npos;) multi.replace(at, 2, 1, L'\0');
      multi.append(2, L'\0');
      return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                            static_cast<DWORD>(multi.size() * sizeof(wchar_t)));
    }
    default:
      return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data.c_str()),
                            static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
  }
}

LONG RegisterKey(HKEY parent, const Key& key) {
  if (key.flag == Key::Delete) {
    LONG rc = RegDeleteTreeW(parent, key.name.c_str());
    // A key that is already gone counts as deleted, so registering can be repeated.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  if (key.flag == Key::ForceRemove) RegDeleteTreeW(parent, key.name.c_str());
  HKEY handle = nullptr;
  // Opens the key if it exists and creates it if not, with missing parents when the name is a
  // path.
  LONG rc = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // From here the first error stops the further values and subkeys, but the handle is still closed
  // and that error is returned.
  if (key.hasDefault) rc = SetValue(handle, key.defaultValue);
  for (const Value& value : key.values)
    if (rc == ERROR_SUCCESS) rc = SetValue(handle, value);
  for (const Key& sub : key.subkeys)
    if (rc == ERROR_SUCCESS) rc = RegisterKey(handle, sub);
  RegCloseKey(handle);
  return rc;
}

LONG UnregisterKey(HKEY parent, const Key& key) {
  // Registering only deleted this key, so there is nothing to undo.
  if (key.flag == Key::Delete) return ERROR_SUCCESS;
  if (key.flag != Key::NoRemove) {
    // Normal and ForceRemove keys go with everything below them, including subkeys and values that
    // the script does not mention.
    LONG rc = RegDeleteTreeW(parent, key.name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  HKEY handle = nullptr;
  LONG rc = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &handle);
  // Without the key there are no values or subkeys below it to remove.
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  // The result is not examined, so a value that is already missing does not stop the rest.
  for (const Value& value : key.values) RegDeleteValueW(handle, value.name.c_str());
  for (const Key& sub : key.subkeys)
    if (rc == ERROR_SUCCESS) rc = UnregisterKey(handle, sub);
  RegCloseKey(handle);
  return rc;
}

// The key a root name stands for, opened or created; null for an unknown name.
HKEY OpenRoot(const std::wstring& name, bool perUser) {
  std::wstring upper = Upper(name);
  HKEY hive = nullptr;
  const wchar_t* subKey = nullptr;
  if (upper == L"HKCR" || upper == L"HKEY_CLASSES_ROOT") {
    // Only this root depends on perUser: the classes are written below the user's or the machine's
    // Software\Classes. The other roots mean the same hive in both modes.
    hive = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    subKey = L"Software\\Classes";
  } else if (upper == L"HKCU" || upper == L"HKEY_CURRENT_USER") {
    hive = HKEY_CURRENT_USER;
  } else if (upper == L"HKLM" || upper == L"HKEY_LOCAL_MACHINE") {
    hive = HKEY_LOCAL_MACHINE;
  } else if (upper == L"HKU" || upper == L"HKEY_USERS") {
    hive = HKEY_USERS;
  } else {
    return nullptr;
  }
  HKEY key = nullptr;
  // An empty subkey opens the hive itself, so Run gets a handle that it can close in each case.
  // Null is also the answer when opening fails.
  if (RegCreateKeyExW(hive, subKey ? subKey : L"", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

HRESULT Registrar::AddReplacement(const std::wstring& key, const std::wstring& item) {
  // Adding a name again, in whatever case, overwrites its earlier text.
  m_replacements[Upper(key)] = item;
  return S_OK;
}

HRESULT Registrar::ClearReplacements() {
  m_replacements.clear();
  return S_OK;
}

HRESULT Registrar::Run(const std::wstring& script, bool registering) {
  std::vector<Token> tokens;
  std::vector<Root> roots;
  if (!Tokenize(script, &tokens) || !Parser(tokens, m_replacements).Script(&roots)) return DISP_E_EXCEPTION;
  std::vector<HKEY> opened;
  for (const Root& root : roots) {
    // All roots are opened before the first key is handled, so an unknown root name ends the run
    // with no key of the script changed.
    HKEY key = OpenRoot(root.name, m_perUser);
    if (!key) {
      for (HKEY k : opened) RegCloseKey(k);
      return DISP_E_EXCEPTION;
    }
    opened.push_back(key);
  }
  LONG rc = ERROR_SUCCESS;
  for (size_t i = 0; i < roots.size(); ++i) {
    for (const Key& key : roots[i].keys) {
      // The break leaves only the inner loop; the later roots are skipped because rc keeps its
      // error and is tested again for each key.
      if (rc != ERROR_SUCCESS) break;
      rc = registering ? RegisterKey(opened[i], key) : UnregisterKey(opened[i], key);
    }
  }
  for (HKEY k : opened) RegCloseKey(k);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT Registrar::RunResource(HMODULE module, UINT id, bool registering) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
  // HRESULT_FROM_WIN32 of 0 would be S_OK, so a failure without a last error is given a code of
  // its own.
  if (!found) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND);
  HGLOBAL loaded = LoadResource(module, found);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
  DWORD size = SizeofResource(module, found);
  if (!bytes) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
  std::wstring script;
  // The bytes FF FE mark UTF-16LE and are not part of the script: FF FE 41 00 passes two bytes on
  // and gives "A". Anything else is read as UTF-8. The size test keeps a shorter resource from
  // being read past its end.
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    script = platform::FromUtf16LE(bytes + 2, size - 2);
  else
    script = platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return Run(script, registering);
}

}  // namespace lmn45::com
