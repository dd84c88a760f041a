#include "common/xml/XmlFile.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <string_view>

#include "platform/base/Utf.h"

namespace lmn45::xml {

namespace {

bool IsWindowsPath(std::wstring_view path) {
  return path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

std::string HostPath(const wchar_t* path) {
  std::wstring_view view = path ? path : L"";
  if (!IsWindowsPath(view)) return platform::ToUtf8(view);
  const char* root = std::getenv("LMN45_ROOT");
  std::string host = root ? root : ".";
  host += "/drive_";
  host += static_cast<char>(std::towlower(view[0]));
  std::wstring rest(view.substr(2));
  for (wchar_t& c : rest) {
    if (c == L'\\') c = L'/';
  }
  host += platform::ToUtf8(rest);
  return host;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadXmlFile(const wchar_t* path, std::string& bytes) {
  if (path == nullptr || *path == 0) return false;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(HostPath(path).c_str(), "rb"));
  if (!file) return false;
  bytes.clear();
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) bytes.append(buffer, got);
  return std::ferror(file.get()) == 0;
}

bool WriteXmlFile(const wchar_t* path, const std::string& bytes) {
  if (path == nullptr || *path == 0) return false;
  FILE* raw = std::fopen(HostPath(path).c_str(), "wb");
  if (raw == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
  return std::fclose(raw) == 0 && written;
}

}  // namespace lmn45::xml
