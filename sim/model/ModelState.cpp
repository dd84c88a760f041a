/*
 * Turns the scanner's lasting state into a text of key and value lines and back. LoadState splits
 * the file into lines, and TakeEntry checks each entry and stores it in a copy; the caller's state
 * changes only once that copy is complete. SaveState writes the same keys and hands the text to
 * ReplaceFileIn. The two directions must stay in step: what SaveState writes has to pass the
 * checks of TakeEntry, or the next load refuses the file.
 */
#include "sim/model/ModelState.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::sim {

namespace {

constexpr size_t kNvmBytes = 128;
constexpr size_t kLcdRecordBytes = 260;
// LoadState refuses a file that lacks one of these. The numbered lcd lines are not listed, since a
// state may hold no LCD text. SaveState writes flash last, so a file cut off between two lines
// shows by its absence.
constexpr const char* kRequired[] = {"nvm", "lcd.language", "flash"};
// The folder of the default state files below the root: written by the simulators' user alone.
constexpr char kStateFolder[] = "sim";
constexpr mode_t kStateFolderMode = 0755;

// Two lower-case digits per byte, the high half first: 0x1F gives "1f".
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that hexadecimal text spells; false for an odd count of digits or another character.
bool Unhex(std::string_view text, std::vector<BYTE>& out) {
  // The even count also keeps text[i + 1] inside the text. A bad digit further on leaves out
  // partly filled, so its bytes count only when the answer is true.
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(BYTE(high << 4 | low));
  }
  return true;
}

// A decimal LCD text id, 0 to 65535, digits only and no leading zero (one spelling per id).
bool ParseLcdId(std::string_view text, WORD& id) {
  // Five digits at most keep the value below 100000, so the DWORD cannot overflow; 65536 passes
  // the loop and is refused after it. Refusing "07" matters to LoadState, which finds repeated
  // entries by their key text: "lcd.7" and "lcd.07" would both set record 7.
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
  DWORD value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + DWORD(c - '0');
  }
  if (value > 0xFFFF) return false;
  id = WORD(value);
  return true;
}

std::string SizeProblem(const std::string& key, size_t size, size_t expected) {
  return key + ": " + std::to_string(size) + " bytes, " + std::to_string(expected) + " expected";
}

// Takes one entry into the state; answers what is wrong with it, or nothing.
std::string TakeEntry(const std::string& key, const std::string& value, ModelPersistentState& state) {
  std::vector<BYTE> bytes;
  // Has to come before the general "lcd." branch, which would try to read "language" as a text id.
  if (key == "lcd.language") {
    if (value.size() != 8 || !Unhex(value, bytes)) return key + ": \"" + value + "\" is not 8 hexadecimal digits";
    // The digits are big-endian: "00000409" gives 0x409, the default 1033.
    state.lcdLanguage = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    return {};
  }
  const bool known = key == "nvm" || key == "flash" || key.rfind("lcd.", 0) == 0;
  if (!known) return "\"" + key + "\" is no entry of the state file";
  // A flash value of "-" skips the conversion and leaves bytes empty, which then becomes the empty
  // flash memory.
  if (!(key == "flash" && value == "-") && !Unhex(value, bytes)) return key + ": the value is not hexadecimal";
  if (key == "nvm") {
    if (bytes.size() != kNvmBytes) return SizeProblem(key, bytes.size(), kNvmBytes);
    state.nvm = ParseNVM(bytes.data());
  } else if (key == "flash") {
    state.flash = bytes;
  } else {
    WORD id = 0;
    if (!ParseLcdId(std::string_view(key).substr(4), id)) return key + ": the LCD text id is not a number from 0 to 65535";
    if (bytes.size() != kLcdRecordBytes) return SizeProblem(key, bytes.size(), kLcdRecordBytes);
    // The record repeats its id in its first two bytes: the one under lcd.258 must start with 01
    // 02.
    const WORD named = WORD(bytes[0] << 8 | bytes[1]);
    if (named != id) return key + ": the record is the one of LCD text " + std::to_string(named);
    std::array<BYTE, kLcdRecordBytes> record;
    std::copy(bytes.begin(), bytes.end(), record.begin());
    state.lcdRecords[id] = record;
  }
  return {};
}

// The text with each byte outside printable ASCII written as \xNN, so that a garbled file's
// bytes show in the message as what they are.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += char(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  return shown;
}

// The file's text, or false with what kept it from being read.
bool ReadText(const std::string& path, std::string& text, std::string& problem) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // errno is read at once, before another library call can change it.
    problem = std::strerror(errno);
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    problem = "it cannot be read";
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultStatePath(const std::wstring& serial) {
  std::string name;
  for (wchar_t c : serial) name += char(c);
  // SaveState recognises the default folder by this same root and folder name, so the two
  // expressions must change together.
  return platform::fs::Root() + "/" + kStateFolder + "/" + name + ".state";
}

StateLoad LoadState(const std::string& path, ModelPersistentState& state, std::string& problem) {
  problem.clear();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Tested before error, because looking up a path that does not exist may set the error too, and
  // a first start without a file must not count as refused.
  if (status.type() == std::filesystem::file_type::not_found) return StateLoad::Missing;
  const std::string where = "state file " + path;
  if (error || status.type() != std::filesystem::file_type::regular) {
    problem = where + ": " + (error ? error.message() : std::string("it is not a regular file"));
    return StateLoad::Refused;
  }
  std::string text;
  std::string why;
  if (!ReadText(path, text, why)) {
    problem = where + ": " + why;
    return StateLoad::Refused;
  }
  auto refuse = [&](size_t line, const std::string& what) {
    problem = where + ", line " + std::to_string(line) + ": " + Printable(what);
    return StateLoad::Refused;
  };
  if (text.empty()) return refuse(1, "the file is empty");

  ModelPersistentState loaded = state;
  // Old records and flash bytes must not survive beside those of the file. The other two members
  // need no clearing: their entries are required and so overwrite them.
  loaded.lcdRecords.clear();
  loaded.flash.clear();
  std::map<std::string, size_t> seen;  // entry key -> its line
  size_t lineNumber = 0;
  for (size_t at = 0; at < text.size();) {
    ++lineNumber;
    const size_t end = text.find('\n', at);
    // A flash line cut after an even number of digits would still read as hexadecimal; the missing
    // line end gives it away.
    if (end == std::string::npos) return refuse(lineNumber, "the line is cut short (it has no line end)");
    std::istringstream fields(text.substr(at, end - at));
    at = end + 1;
    std::string key, value, extra;
    if (!(fields >> key)) continue;  // a blank line
    if (!(fields >> value)) return refuse(lineNumber, key + ": the line has no value");
    if (fields >> extra) return refuse(lineNumber, key + ": the line has more than a key and a value");
    const auto [first, inserted] = seen.emplace(key, lineNumber);
    if (!inserted) return refuse(lineNumber, key + ": a second time (first on line " + std::to_string(first->second) + ")");
    if (std::string what = TakeEntry(key, value, loaded); !what.empty()) return refuse(lineNumber, what);
  }
  // Reached with nothing seen when the file holds only blank lines.
  if (seen.empty()) return refuse(1, "the file is empty");
  for (const char* key : kRequired) {
    if (seen.count(key) == 0) {
      return refuse(lineNumber + 1, std::string("the file ends without its ") + key + " line (it is cut short)");
    }
  }
  state = loaded;
  return StateLoad::Loaded;
}

bool SaveState(const std::string& path, const ModelPersistentState& state) {
  const std::filesystem::path where(path);
  // A bare file name has no parent, and an empty string does not open as a folder.
  const std::string folderPath = where.parent_path().empty() ? "." : where.parent_path().string();
  platform::fs::FileDescriptor folder;
  if (folderPath == platform::fs::Root() + "/" + kStateFolder) {
    folder = platform::fs::OpenOwnFolder(kStateFolder, kStateFolderMode);
  } else {
    std::error_code error;
    // The error is not looked at, because the open below decides whether there is a folder to
    // write in.
    std::filesystem::create_directories(folderPath, error);
    folder = platform::fs::FileDescriptor(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder.Valid()) return false;
  std::string text;
  const auto nvm = NVMBytes(state.nvm);
  text += "nvm " + Hex(nvm.data(), nvm.size()) + "\n";
  char language[16];
  std::snprintf(language, sizeof language, "%08x", unsigned(state.lcdLanguage));
  text += std::string("lcd.language ") + language + "\n";
  for (const auto& [id, record] : state.lcdRecords)
    text += "lcd." + std::to_string(id) + " " + Hex(record.data(), record.size()) + "\n";
  // LoadState refuses a key without a value, so an empty memory needs the "-".
  text += "flash " + (state.flash.empty() ? std::string("-") : Hex(state.flash.data(), state.flash.size())) + "\n";
  return platform::fs::ReplaceFileIn(folder.Get(), where.filename().string(), text, 0644);
}

bool MakeDefaultStateFolder() { return platform::fs::OpenOwnFolder(kStateFolder, kStateFolderMode).Valid(); }

}  // namespace lmn45::sim
