/*
 * Keeps service configurations in the registry, one key per service, and holds no copy in memory,
 * so each call sees what the registry holds at that moment. A name from a client goes through Find
 * first, which gives the stored spelling; Read, MarkForDelete and Remove take that spelling as a
 * key name and do not check it again. Create checks a configuration before it writes one, and
 * takes a half-written key away through Remove. Find and Create both rest on Names, which lists
 * the keys anew at each call.
 */
#include "platform/services/manager/ServiceDatabase.h"

#include <cwctype>

#include "platform/registry/Registry.h"

namespace lmn45::platform::services {
namespace {

// The longest name accepted, in characters without the terminator. Names sizes its buffer from it.
constexpr size_t kMaxNameLength = 256;

// Owns one registry handle and closes it at the end of the scope, so the early returns below need
// no clean-up of their own.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // For an open or create call to fill. A handle already held is not closed first, so each Key
  // serves one open.
  HKEY* Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

std::wstring ServiceKeyPath(const std::wstring& name) { return std::wstring(kServicesKeyPath) + L"\\" + name; }

// Compares character by character with towlower, which follows the C locale of the process. Names
// of different lengths never match.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// Gives the fallback when the value is missing, is not a REG_DWORD or does not fit into four
// bytes, so a damaged value reads like an absent one.
DWORD ReadDword(HKEY key, const wchar_t* name, DWORD fallback) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return fallback;
  }
  return value;
}

// The value's strings: one for REG_SZ and REG_EXPAND_SZ, each of a REG_MULTI_SZ.
std::vector<std::wstring> ReadStrings(HKEY key, const wchar_t* name) {
  DWORD size = 0;
  DWORD type = 0;
  std::vector<std::wstring> strings;
  // The first query asks only for the type and size. A missing value and an empty one both give an
  // empty list.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return strings;
  // Registry strings may be stored without their terminator. The two extra zeros end the last
  // string in that case: "abc" stored as 3 characters gets a buffer of 5.
  std::vector<WCHAR> data(size / sizeof(WCHAR) + 2, 0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
    return strings;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return strings;
  size_t count = size / sizeof(WCHAR);
  size_t at = 0;
  // An empty string ends the list. For the 5 characters "a\0b\0\0", the loop takes "a" at 0 and
  // "b" at 2, then stops at 4.
  while (at < count && data[at] != 0) {
    std::wstring text(data.data() + at);
    at += text.size() + 1;
    strings.push_back(text);
    if (type != REG_MULTI_SZ) break;
  }
  return strings;
}

std::wstring ReadString(HKEY key, const wchar_t* name) {
  std::vector<std::wstring> strings = ReadStrings(key, name);
  return strings.empty() ? std::wstring() : strings.front();
}

// The stored size counts the terminator: "abc" is written as 4 characters.
LONG WriteString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Accepts 1 to 256 characters. A backslash must be refused because ServiceKeyPath would turn the
// name into a path to a deeper key.
bool ValidName(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (wchar_t c : name) {
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Accepts only services that have a process of their own; the interactive flag is masked out first
// and so is allowed with it. Dependencies are checked for their spelling, not for whether such a
// service exists.
bool ValidConfig(const ServiceConfig& config) {
  DWORD type = config.serviceType & ~SERVICE_INTERACTIVE_PROCESS;
  if (type != SERVICE_WIN32_OWN_PROCESS) return false;
  if (config.startType != SERVICE_AUTO_START && config.startType != SERVICE_DEMAND_START &&
      config.startType != SERVICE_DISABLED) {
    return false;
  }
  if (config.errorControl > SERVICE_ERROR_CRITICAL) return false;
  if (config.binaryPath.empty()) return false;
  for (const auto& dependency : config.dependencies) {
    if (!ValidName(dependency) && !(dependency.size() > 1 && dependency[0] == L'+')) return false;
  }
  return true;
}

}  // namespace

// Scans all the names, since the match ignores case. A malformed name is reported as a service
// that does not exist, and canonical is left alone on failure.
DWORD ServiceDatabase::Find(const std::wstring& name, std::wstring& canonical) {
  if (!ValidName(name)) return ERROR_SERVICE_DOES_NOT_EXIST;
  for (const std::wstring& existing : Names()) {
    if (SameName(existing, name)) {
      canonical = existing;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_SERVICE_DOES_NOT_EXIST;
}

DWORD ServiceDatabase::Read(const std::wstring& canonical, ServiceConfig& config, bool& markedForDelete) {
  Key key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKeyPath(canonical).c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  // Cleared only once the key is open, so a failed Read leaves the caller's config as it was, and
  // a reused one keeps nothing of the service read before.
  config = ServiceConfig{};
  config.name = canonical;
  config.displayName = ReadString(key.Get(), L"DisplayName");
  if (config.displayName.empty()) config.displayName = canonical;
  config.serviceType = ReadDword(key.Get(), L"Type", SERVICE_WIN32_OWN_PROCESS);
  config.startType = ReadDword(key.Get(), L"Start", SERVICE_DEMAND_START);
  config.errorControl = ReadDword(key.Get(), L"ErrorControl", SERVICE_ERROR_NORMAL);
  config.binaryPath = ReadString(key.Get(), L"ImagePath");
  config.loadOrderGroup = ReadString(key.Get(), L"Group");
  config.dependencies = ReadStrings(key.Get(), L"DependOnService");
  std::wstring startName = ReadString(key.Get(), L"ObjectName");
  // Without an ObjectName value, the start name that a fresh ServiceConfig carries stays in place.
  if (!startName.empty()) config.startName = startName;
  markedForDelete = ReadDword(key.Get(), L"DeleteFlag", 0) != 0;
  return ERROR_SUCCESS;
}

// The order of the checks decides which error a caller sees: the name, the configuration, a
// service of the same name, then a clash of display names. Nothing is written until all have
// passed.
DWORD ServiceDatabase::Create(const ServiceConfig& config) {
  if (!ValidName(config.name)) return ERROR_INVALID_NAME;
  if (!ValidConfig(config)) return ERROR_INVALID_PARAMETER;
  std::wstring existing;
  if (Find(config.name, existing) == ERROR_SUCCESS) {
    ServiceConfig other;
    bool marked = false;
    Read(existing, other, marked);
    return marked ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
  }
  // A display name must differ from the display names and the key names of the other services.
  // With a service "spooler" present, a new one displayed as "Spooler" is refused.
  for (const std::wstring& name : Names()) {
    ServiceConfig other;
    bool marked = false;
    if (Read(name, other, marked) == ERROR_SUCCESS &&
        (SameName(other.displayName, config.displayName) || SameName(name, config.displayName))) {
      return ERROR_DUPLICATE_SERVICE_NAME;
    }
  }
  Key key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ServiceKeyPath(config.name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      key.Out(), nullptr) != ERROR_SUCCESS) {
    return ERROR_ACCESS_DENIED;
  }
  // Builds the REG_MULTI_SZ form, each name with its terminator and one more at the end: "a" and
  // "b" become the 5 characters "a\0b\0\0".
  std::wstring dependencies;
  for (const auto& name : config.dependencies) dependencies += name + L'\0';
  dependencies += L'\0';
  // Each write runs only if those before it succeeded, so result keeps the first failure.
  LONG result = WriteDword(key.Get(), L"Type", config.serviceType);
  if (result == ERROR_SUCCESS) result = WriteDword(key.Get(), L"Start", config.startType);
  if (result == ERROR_SUCCESS) result = WriteDword(key.Get(), L"ErrorControl", config.errorControl);
  if (result == ERROR_SUCCESS) result = WriteString(key.Get(), L"ImagePath", REG_EXPAND_SZ, config.binaryPath);
  if (result == ERROR_SUCCESS) result = WriteString(key.Get(), L"DisplayName", REG_SZ, config.displayName);
  if (result == ERROR_SUCCESS) result = WriteString(key.Get(), L"ObjectName", REG_SZ, config.startName);
  if (result == ERROR_SUCCESS && !config.loadOrderGroup.empty()) {
    result = WriteString(key.Get(), L"Group", REG_SZ, config.loadOrderGroup);
  }
  if (result == ERROR_SUCCESS && !config.dependencies.empty()) {
    result = RegSetValueExW(key.Get(), L"DependOnService", 0, REG_MULTI_SZ,
                            reinterpret_cast<const BYTE*>(dependencies.data()),
                            static_cast<DWORD>(dependencies.size() * sizeof(WCHAR)));
  }
  if (result != ERROR_SUCCESS) {
    // Without this, the partial key would count as an existing service at the next Create. The
    // write's error is returned, whatever Remove gives.
    Remove(config.name);
    return static_cast<DWORD>(result);
  }
  return ERROR_SUCCESS;
}

// Sets the flag and leaves the key, so the name stays taken and Create answers that the service is
// marked for deletion until Remove runs.
DWORD ServiceDatabase::MarkForDelete(const std::wstring& canonical) {
  Key key;
  LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKeyPath(canonical).c_str(), 0, KEY_ALL_ACCESS, key.Out());
  if (result != ERROR_SUCCESS) return ERROR_SERVICE_DOES_NOT_EXIST;
  return static_cast<DWORD>(WriteDword(key.Get(), L"DeleteFlag", 1));
}

// Deletes the key with everything below it. A key that has already gone counts as success, so a
// repeated call does no harm.
DWORD ServiceDatabase::Remove(const std::wstring& canonical) {
  Key services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKeyPath, 0, KEY_ALL_ACCESS, services.Out()) != ERROR_SUCCESS) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  LONG result = RegDeleteTreeW(services.Get(), canonical.c_str());
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(result);
}

std::vector<std::wstring> ServiceDatabase::Names() {
  std::vector<std::wstring> names;
  Key services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKeyPath, 0, KEY_READ, services.Out()) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[kMaxNameLength + 2];
    // Set again for each key, because the call replaces it with the length of the name it
    // returned.
    DWORD length = kMaxNameLength + 2;
    if (RegEnumKeyExW(services.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

}  // namespace lmn45::platform::services
