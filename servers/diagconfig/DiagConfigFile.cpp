/*
 * Turns the text of diagconfig.ini into lookup tables and answers a module's flag words from them.
 * ReadDiagConfig loads the bytes and ParseDiagConfig fills one table for the lines before the
 * first section and one per section; FlagOf and FeaturesOf then merge the two levels on each
 * query. StampOf lets a caller detect a changed file without reading it.
 */
#include "servers/diagconfig/DiagConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/Utf.h"
#include "platform/fs/Root.h"

namespace lmn45::outside {
namespace {

std::wstring Trim(const std::wstring& text) {
  size_t first = text.find_first_not_of(L" \t\r");
  if (first == std::wstring::npos) return {};
  size_t last = text.find_last_not_of(L" \t\r");
  return text.substr(first, last - first + 1);
}

// A flag word: decimal or 0x-hexadecimal, 32 bits, nothing after it.
bool ParseFlagWord(const std::wstring& text, ULONG* word) {
  // The sign is refused here because wcstoull accepts one and wraps a negative number into a large
  // unsigned value.
  if (text.empty() || text[0] == L'-' || text[0] == L'+') return false;
  errno = 0;
  wchar_t* end = nullptr;
  unsigned long long value = std::wcstoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != L'\0' || value > 0xFFFFFFFFull) return false;
  *word = static_cast<ULONG>(value);
  return true;
}

}  // namespace

// The module's own entry is looked up first, so a 0 written in its section hides a non-zero word
// given before the sections.
ULONG DiagConfig::FlagOf(const std::wstring& module, const std::wstring& feature) const {
  if (auto m = modules.find(module); m != modules.end()) {
    if (auto f = m->second.find(feature); f != m->second.end()) return f->second;
  }
  if (auto f = everyModule.find(feature); f != everyModule.end()) return f->second;
  return 0;
}

std::vector<std::wstring> DiagConfig::FeaturesOf(const std::wstring& module) const {
  std::set<std::wstring> names;
  for (const auto& [feature, word] : everyModule) names.insert(feature);
  if (auto m = modules.find(module); m != modules.end()) {
    for (const auto& [feature, word] : m->second) names.insert(feature);
  }
  return std::vector<std::wstring>(names.begin(), names.end());
}

DiagConfig ParseDiagConfig(const std::string& text) {
  DiagConfig config;
  // Points into config and moves to another table at each header; std::map never relocates its
  // entries, so adding sections leaves it valid.
  std::map<std::wstring, ULONG>* section = &config.everyModule;
  bool inModuleSection = false;
  std::wistringstream lines(lmn45::platform::FromUtf8(text));
  std::wstring raw;
  while (std::getline(lines, raw)) {
    std::wstring line = Trim(raw);
    if (line.empty() || line[0] == L'#' || line[0] == L';') continue;
    if (line.front() == L'[' && line.back() == L']') {
      // A header seen a second time reopens the same table, and a later line for the same name
      // replaces the earlier word.
      section = &config.modules[Trim(line.substr(1, line.size() - 2))];
      inModuleSection = true;
      continue;
    }
    // Only the first equals sign splits the line, so a value may contain more of them.
    size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    std::wstring name = Trim(line.substr(0, equals));
    std::wstring value = Trim(line.substr(equals + 1));
    if (name.empty()) continue;
    if (!inModuleSection && name == L"emitter") {
      config.emitterPath = value;
      continue;
    }
    ULONG word = 0;
    if (ParseFlagWord(value, &word)) (*section)[name] = word;
  }
  return config;
}

std::string DiagConfigFilePath() {
  return lmn45::platform::fs::Root() + "/diagconfig.ini";
}

DiagConfigStamp StampOf(const std::string& path) {
  struct stat info {};
  DiagConfigStamp stamp;
  if (stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  stamp.size = static_cast<long long>(info.st_size);
  stamp.inode = static_cast<unsigned long long>(info.st_ino);
  return stamp;
}

DiagConfig ReadDiagConfig(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream content;
  content << file.rdbuf();
  return ParseDiagConfig(content.str());
}

}  // namespace lmn45::outside
