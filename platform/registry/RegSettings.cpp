/*
 * Reads and writes integer settings in one registry key. The constructor splits the path once;
 * each access then opens the key, does its work and closes it again, so no handle is held and a
 * read sees what others have written since. A path with an unknown root leaves m_root null, which
 * the access methods check first.
 */
#include "platform/registry/RegSettings.h"

#include <optional>
#include <vector>

#include "platform/registry/RegFixture.h"

namespace lmn45::registry {
namespace {

// A whole decimal number with an optional sign, as an int (wrapping as a 32-bit value would).
std::optional<int> ParseWholeNumber(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
    // Checked after each digit, so value cannot overflow long long however long the text is.
    if (value > 0xFFFFFFFFll) return std::nullopt;
  }
  // Wraps modulo 2^32: 4294967295 and -1 both give -1.
  return static_cast<int>(static_cast<uint32_t>(negative ? -value : value));
}

}  // namespace

RegistrySettings::RegistrySettings(std::wstring path) : m_path(std::move(path)) {
  HKEY root = nullptr;
  if (SplitKeyPath(m_path, root, m_subKey)) m_root = root;
}

bool RegistrySettings::Contains(const std::wstring& name) const {
  if (!m_root) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // Null buffers ask just for existence, so data of any type counts, even data that ValueInt
  // cannot read.
  LONG status = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

int RegistrySettings::ValueInt(const std::wstring& name, int defaultValue) const {
  if (!m_root) return defaultValue;
  HKEY key = nullptr;
  if (RegOpenKeyExW(m_root, m_subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return defaultValue;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<int> result;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    // The first query gave the size. The extra room keeps the buffer non-empty for a zero-length
    // value.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      if ((type == REG_DWORD || type == REG_QWORD) && size >= sizeof(DWORD)) {
        DWORD low = 0;
        // The bytes are little-endian and taken highest first: 0a 00 00 00 gives 10. A REG_QWORD
        // loses its upper half.
        for (int i = 3; i >= 0; --i) low = (low << 8) | data[i];
        result = static_cast<int>(low);
      } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // size counts stored terminating nulls too; they must go, or ParseWholeNumber would refuse
        // the text.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        result = ParseWholeNumber(text);
      }
    }
  }
  RegCloseKey(key);
  return result.value_or(defaultValue);
}

LONG RegistrySettings::SetValueDword(const std::wstring& name, DWORD value) {
  if (!m_root) return ERROR_INVALID_PARAMETER;
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(m_root, m_subKey.c_str(), 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr, &key,
                                nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return status;
}

}  // namespace lmn45::registry
