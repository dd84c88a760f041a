/*
 * Reads and writes whole files as raw bytes, with no decoding. Both directions refuse a null or
 * empty path, then turn it into a host path before opening.
 */
#include "common/xml/XmlFile.h"

#include <cstdio>
#include <cwctype>
#include <memory>
#include <string_view>

#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"

namespace lmn45::xml {

namespace {

// "C:/a" and "C:\a" match, but "C:a" lacks the separator and is used as a host path.
bool IsWindowsPath(std::wstring_view path) {
  return path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// False for a Windows path that names no file of the drive tree.
bool HostPath(const wchar_t* path, std::string& host) {
  std::wstring_view view = path ? path : L"";
  if (!IsWindowsPath(view)) {
    host = platform::ToUtf8(view);
    return true;
  }
  return platform::fs::WindowsToHostPath(view, host) == ERROR_SUCCESS;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// bytes keeps its old content when the file cannot be opened; after a read error it holds the part
// read so far.
bool ReadXmlFile(const wchar_t* path, std::string& bytes) {
  if (path == nullptr || *path == 0) return false;
  std::string host;
  if (!HostPath(path, host)) return false;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(host.c_str(), "rb"));
  if (!file) return false;
  bytes.clear();
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) bytes.append(buffer, got);
  return std::ferror(file.get()) == 0;
}

bool WriteXmlFile(const wchar_t* path, const std::string& bytes) {
  if (path == nullptr || *path == 0) return false;
  std::string host;
  if (!HostPath(path, host)) return false;
  FILE* raw = std::fopen(host.c_str(), "wb");
  if (raw == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
  // Closing flushes buffered data, so its result counts as well. It stands first so that the file
  // is closed even after a short write.
  return std::fclose(raw) == 0 && written;
}

}  // namespace lmn45::xml
