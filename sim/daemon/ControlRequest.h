// The requests of the simulator's control channel: what a person, the demo or a test asks a
// running lmn45sim to do to its scanner, as words ("press duplex 3 long", "jam back 40"). The
// daemon and lmn45simctl read them with the same parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

enum class ControlCommand { Press, OpenCover, CloseCover, Load, Jam, DoubleFeed, WarmLamp, Unplug, Replug };

// The front-panel buttons by their index in the event record.
constexpr BYTE kSimplexButton = 2;
constexpr BYTE kDuplexButton = 3;
constexpr BYTE kMaxFunction = 9;       // the one-digit display
constexpr DWORD kMaxLoadSheets = 100000;

struct ControlRequest {
  ControlCommand command = ControlCommand::Press;
  BYTE button = kSimplexButton;       // Press
  std::optional<BYTE> function;       // Press: none keeps the function the display shows
  bool longPress = false;             // Press
  DWORD count = 0;                    // Load: sheets; WarmLamp: lamp-status reads
  DWORD side = 0;                     // Jam: 0 front, 1 back
  DWORD lines = 0;                    // Jam: lines of the side read before it jams
};

// Reads a request from its words; false with what is wrong.
bool ParseControlRequest(const std::vector<std::string>& words, ControlRequest& request, std::string& error);
// The words of a request text, split at spaces.
std::vector<std::string> ControlWords(const std::string& text);

// The requests, one per line, as the usage of lmn45simctl lists them.
extern const char kControlRequestUsage[];

}  // namespace lmn45::sim
