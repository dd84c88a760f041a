// What the simulated scanner keeps across power cycles: the non-volatile data (with the two
// power timers), the LCD texts and the flash memory. Kept in one file in the root.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "sim/model/ModelRecords.h"

namespace lmn45::sim {

struct ModelPersistentState {
  ModelNVM nvm;
  DWORD lcdLanguage = 1033;
  // LCD string records by id: id (2 bytes), 0x01, text length, two zeros, 254 bytes of text
  // (UTF-16 big-endian), as the device answers them.
  std::map<WORD, std::array<BYTE, 260>> lcdRecords;
  std::vector<BYTE> flash;
};

// "<root>/sim/<serial>.state".
std::string DefaultStatePath(const std::wstring& serial);
// Makes the folder of the default state files (with the root where missing): 0755 and written
// only by its owner, whatever the umask. False when it is not this user's (or the root's).
bool MakeDefaultStateFolder();

enum class StateLoad {
  Loaded,   // the file read as a whole
  Missing,  // there is no file: the state is left as it was
  Refused,  // the file is there but does not read: the state is left as it was
};

// Reads the state file. A file is taken only as a whole: one "key value" line each for nvm
// (128 bytes in hexadecimal), lcd.language (8 hexadecimal digits) and flash (its bytes in
// hexadecimal, or "-"), and one lcd.<id> line (decimal id, the 260-byte record in hexadecimal)
// per LCD text, every line ended. When it refuses the file, problem says where and why:
// "state file <path>, line <n>: <what is wrong>".
StateLoad LoadState(const std::string& path, ModelPersistentState& state, std::string& problem);
// Writes a new file (0644, of a name of its own, made new: nothing at any other name is
// followed or written) and moves it over the old one. A missing folder of the default state
// files is made; another missing folder is made as the umask has it.
bool SaveState(const std::string& path, const ModelPersistentState& state);

}  // namespace lmn45::sim
