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
// False when the file is missing or unreadable (the state is left as it was).
bool LoadState(const std::string& path, ModelPersistentState& state);
// Writes a new file and moves it over the old one.
bool SaveState(const std::string& path, const ModelPersistentState& state);

}  // namespace lmn45::sim
