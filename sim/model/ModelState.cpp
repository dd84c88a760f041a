#include "sim/model/ModelState.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs/Root.h"

namespace lmn45::sim {

namespace {

std::string Hex(const BYTE* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

bool Unhex(const std::string& text, std::vector<BYTE>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    out.push_back(BYTE(value));
  }
  return true;
}

}  // namespace

std::string DefaultStatePath(const std::wstring& serial) {
  std::string name;
  for (wchar_t c : serial) name += char(c);
  return platform::fs::Root() + "/sim/" + name + ".state";
}

bool LoadState(const std::string& path, ModelPersistentState& state) {
  std::ifstream file(path);
  if (!file) return false;
  ModelPersistentState loaded = state;
  loaded.lcdRecords.clear();
  loaded.flash.clear();
  std::string key, value;
  std::vector<BYTE> bytes;
  while (file >> key >> value) {
    if (!Unhex(value == "-" ? std::string() : value, bytes)) return false;
    if (key == "nvm" && bytes.size() == 128) {
      loaded.nvm = ParseNVM(bytes.data());
    } else if (key == "lcd.language") {
      loaded.lcdLanguage = DWORD(std::stoul(value, nullptr, 16));
    } else if (key.rfind("lcd.", 0) == 0 && bytes.size() == 260) {
      std::array<BYTE, 260> record;
      std::copy(bytes.begin(), bytes.end(), record.begin());
      loaded.lcdRecords[WORD(std::stoul(key.substr(4)))] = record;
    } else if (key == "flash") {
      loaded.flash = bytes;
    }
  }
  state = loaded;
  return true;
}

bool SaveState(const std::string& path, const ModelPersistentState& state) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    if (!file) return false;
    const auto nvm = NVMBytes(state.nvm);
    file << "nvm " << Hex(nvm.data(), nvm.size()) << "\n";
    char language[16];
    std::snprintf(language, sizeof language, "%08x", unsigned(state.lcdLanguage));
    file << "lcd.language " << language << "\n";
    for (const auto& [id, record] : state.lcdRecords) file << "lcd." << id << " " << Hex(record.data(), record.size()) << "\n";
    file << "flash " << (state.flash.empty() ? std::string("-") : Hex(state.flash.data(), state.flash.size())) << "\n";
    if (!file) return false;
  }
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace lmn45::sim
