// The LOGDATA data files: names, exclusive creation and the single-byte text they hold.
#include "common/log/LogDataFile.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/utils/WinUtils.h"
#include "platform/clock/Clock.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr size_t kNameChars = 2048;
// Numbers tried for one file before giving up; only reached when that many names are taken.
constexpr int kMaxAttempts = 10000;

// The text as the C runtime's "C" locale writes it in text mode: one byte per character
// (characters beyond one byte become '?') and CR LF line ends.
std::string ToSingleByteText(const wchar_t* content) {
  std::string bytes;
  for (const wchar_t* p = content; *p != L'\0'; ++p) {
    if (*p == L'\n') bytes += '\r';
    bytes += (*p >= 0 && *p <= 0xFF) ? static_cast<char>(static_cast<unsigned char>(*p)) : '?';
  }
  return bytes;
}

enum class CreateResult { Created, Exists, Failed };

// Creates the file only when it does not exist yet, and writes the bytes into it.
CreateResult CreateNewFile(const std::wstring& windowsPath, const std::string& bytes) {
  errno = 0;
  FILE* file = _wfopen(windowsPath.c_str(), L"wbx");
  if (file == nullptr) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return CreateResult::Created;
}

}  // namespace

bool BuildLogDataPrefix(const std::wstring& folder, std::wstring& prefix) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  wchar_t buffer[kNameChars];
  if (FormatCLocale(buffer, kNameChars, L"%s\\%04d-%02d-%02d %02d.%02d.%02d", folder.c_str(), now.wYear,
                    now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond) < 0) {
    return false;
  }
  prefix = buffer;
  return true;
}

bool WriteLogDataFile(const std::wstring& prefix, const std::wstring& featureName, const wchar_t* name,
                      const wchar_t* extension, const wchar_t* content,
                      const std::function<int()>& nextNumber, std::wstring& fileName) {
  std::string bytes = ToSingleByteText(content);
  bool built = false;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    wchar_t buffer[kNameChars] = {};
    if (FormatCLocale(buffer, kNameChars, L"%s-%04d-%s-%s.%s", prefix.c_str(), nextNumber(), featureName.c_str(),
                      name, extension) < 0) {
      return built;
    }
    fileName = buffer;
    built = true;
    if (CreateNewFile(fileName, bytes) != CreateResult::Exists) break;
  }
  return built;
}
