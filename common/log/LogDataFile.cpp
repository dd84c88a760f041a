// The LOGDATA data files: names, exclusive creation and the single-byte text they hold.
#include "common/log/LogDataFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/utils/WinUtils.h"
#include "platform/clock/Clock.h"
#ifdef LMN45_HAVE_FS
#include "platform/fs/WinPath.h"
#endif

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

std::string HostPathOf(const std::wstring& windowsPath) {
#ifdef LMN45_HAVE_FS
  return lmn45::platform::HostPathFromWindows(windowsPath);
#else
  (void)windowsPath;
  return std::string();
#endif
}

enum class CreateResult { Created, Exists, Failed };

// Creates the file only when it does not exist yet, and writes the bytes into it.
CreateResult CreateNewFile(const std::wstring& windowsPath, const std::string& bytes) {
  std::string hostPath = HostPathOf(windowsPath);
  if (hostPath.empty()) return CreateResult::Failed;
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);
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
