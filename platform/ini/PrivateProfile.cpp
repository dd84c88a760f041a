#include "platform/ini/PrivateProfile.h"

#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/WideFormat.h"
#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"
#include "platform/ini/IniText.h"

using lmn45::platform::ini::IniText;

namespace {

// The file's text (empty for a file that does not exist); false with the error when the path
// is bad or the file exists but cannot be read, so that a write never replaces a file it could
// not read.
bool ReadIni(LPCWSTR fileName, std::string& hostPath, IniText& ini) {
  if (fileName == nullptr || lmn45::platform::fs::WindowsToHostPath(fileName, hostPath) != ERROR_SUCCESS) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::error_code error;
  if (!std::filesystem::exists(hostPath, error)) {
    ini = IniText{};
    return true;
  }
  std::ifstream in(hostPath, std::ios::binary);
  if (!in || std::filesystem::is_directory(hostPath, error)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ini = IniText::FromBytes(bytes);
  return true;
}

// Replaces the file by the new text: written beside it, then renamed over it, so that a
// reader sees the old file or the new one.
bool WriteIni(const std::string& hostPath, const IniText& ini) {
  std::filesystem::path path(hostPath);
  std::error_code error;
  if (!std::filesystem::is_directory(path.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string temporary = hostPath + ".tmp" + std::to_string(getpid());
  std::vector<uint8_t> bytes = ini.ToBytes();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::filesystem::remove(temporary, error);
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  // The new file keeps the permissions of the one it replaces.
  std::filesystem::file_status previous = std::filesystem::status(path, error);
  if (!error && std::filesystem::exists(previous))
    std::filesystem::permissions(temporary, previous.permissions(), error);
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

bool HasLineBreak(LPCWSTR text) { return text != nullptr && std::wcspbrk(text, L"\r\n") != nullptr; }

// A key line reads back as its key only when the key holds no "=" and, after its leading
// blanks, begins with neither "[" (a section header) nor ";" (a comment).
bool IsKeyThatReadsBack(LPCWSTR key) {
  if (key == nullptr) return true;
  if (std::wcschr(key, L'=') != nullptr) return false;
  const wchar_t* first = key + std::wcsspn(key, L" \t");
  return *first != L'[' && *first != L';';
}

// Copies names, each terminated, the list ended by a second terminator, cut to fit.
DWORD CopyList(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
  if (size < 2) {
    if (size == 1) buffer[0] = L'\0';
    return 0;
  }
  DWORD used = 0;
  for (const std::wstring& name : names) {
    for (wchar_t c : name) {
      if (used >= size - 2) break;
      buffer[used++] = c;
    }
    if (used >= size - 2) {
      buffer[used] = L'\0';
      buffer[used + 1] = L'\0';
      return size - 2;
    }
    buffer[used++] = L'\0';
  }
  buffer[used] = L'\0';
  return used;
}

}  // namespace

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
  std::string hostPath;
  IniText ini;
  if (section == nullptr || key == nullptr || !ReadIni(fileName, hostPath, ini)) return static_cast<UINT>(defaultValue);
  std::optional<std::wstring> value = ini.Value(section, key);
  if (!value) return static_cast<UINT>(defaultValue);
  return static_cast<UINT>(_wtoi(value->c_str()));
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
  if (buffer == nullptr || size == 0) return 0;
  std::string hostPath;
  IniText ini;
  bool readable = ReadIni(fileName, hostPath, ini);
  if (readable && section == nullptr) return CopyList(ini.SectionNames(), buffer, size);
  if (readable && key == nullptr) return CopyList(ini.KeyNames(section), buffer, size);
  std::optional<std::wstring> value;
  if (readable) value = ini.Value(section, key);
  if (!value) {
    std::wstring fallback = defaultValue ? defaultValue : L"";
    while (!fallback.empty() && fallback.back() == L' ') fallback.pop_back();
    value = fallback;
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  DWORD copied = static_cast<DWORD>(std::min<size_t>(value->size(), size - 1));
  std::wmemcpy(buffer, value->data(), copied);
  buffer[copied] = L'\0';
  return copied;
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (section == nullptr || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      std::wcschr(section, L']') != nullptr || !IsKeyThatReadsBack(key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string hostPath;
  IniText ini;
  if (!ReadIni(fileName, hostPath, ini)) return FALSE;
  if (key == nullptr)
    ini.DeleteSection(section);
  else if (value == nullptr)
    ini.DeleteKey(section, key);
  else
    ini.Set(section, key, value);
  return WriteIni(hostPath, ini) ? TRUE : FALSE;
}
