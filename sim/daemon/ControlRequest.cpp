/*
 * Turns the text of a control request into a checked ControlRequest. ControlWords splits the text,
 * and ParseControlRequest picks the command by the first word, leaving the optional words of press
 * and jam to ParsePress and ParseJam. Numbers pass through ParseCount with the limit of their
 * command. A failure gives false and a reason that names the expected form.
 */
#include "sim/daemon/ControlRequest.h"

#include <sstream>

namespace lmn45::sim {

// The limits are written out here and in the error texts, so a change to kMaxFunction or
// kMaxLoadSheets must be made there too.
const char kControlRequestUsage[] =
    "  press simplex|duplex [FUNCTION] [short|long]\n"
    "                      press a front-panel button; FUNCTION 0 to 9 is put on the display first\n"
    "                      (default: the function it shows); a short press by default\n"
    "  cover open|close    open or close the feeder's cover\n"
    "  load N              put N sheets in the feeder (0 to 100000), in place of what it holds\n"
    "  jam [front|back] [LINES]\n"
    "                      the next sheet jams once LINES lines of that side are read (default front, 0)\n"
    "  double-feed         the next sheet is fed double\n"
    "  warm-lamp [READS]   the lamp is warming up for the next READS lamp-status reads (default 1)\n"
    "  unplug              pull the scanner's cable\n"
    "  replug              plug it in again\n";

namespace {

// A decimal number from 0 to max, digits only.
bool ParseCount(const std::string& text, DWORD max, DWORD& value) {
  // Nine digits at most keep the value within 32 bits (999999999), so stoul cannot overflow. The
  // digit check also refuses "-1", which stoul would accept and wrap. On failure value stays
  // untouched.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long number = std::stoul(text);
  if (number > max) return false;
  value = DWORD(number);
  return true;
}

bool ParsePress(const std::vector<std::string>& words, ControlRequest& request, std::string& error) {
  if (words.size() < 2 || (words[1] != "simplex" && words[1] != "duplex")) {
    error = "press: name the button, simplex or duplex";
    return false;
  }
  request.button = words[1] == "simplex" ? kSimplexButton : kDuplexButton;
  size_t at = 2;
  DWORD function = 0;
  // A word other than short or long in this place must be the function, so "press duplex long"
  // skips this step and leaves request.function empty, while "press duplex fast" fails with the
  // function's error.
  if (at < words.size() && words[at] != "short" && words[at] != "long") {
    if (!ParseCount(words[at], kMaxFunction, function)) {
      error = "press: the function is a number from 0 to 9, not \"" + words[at] + "\"";
      return false;
    }
    request.function = BYTE(function);
    ++at;
  }
  if (at < words.size()) {
    if (words[at] != "short" && words[at] != "long") {
      error = "press: a press is short or long, not \"" + words[at] + "\"";
      return false;
    }
    request.longPress = words[at] == "long";
    ++at;
  }
  if (at < words.size()) {
    error = "press: too many words";
    return false;
  }
  return true;
}

bool ParseJam(const std::vector<std::string>& words, ControlRequest& request, std::string& error) {
  size_t at = 1;
  if (at < words.size() && (words[at] == "front" || words[at] == "back")) request.side = words[at++] == "back";
  if (at < words.size()) {
    if (!ParseCount(words[at], 0xFFFFFFu, request.lines)) {
      error = "jam: the lines are a number from 0 to 16777215, not \"" + words[at] + "\"";
      return false;
    }
    ++at;
  }
  if (at < words.size()) {
    error = "jam: too many words";
    return false;
  }
  return true;
}

}  // namespace

// Runs of whitespace count as one separator, so blank text gives no words and is refused as "no
// request".
std::vector<std::string> ControlWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

bool ParseControlRequest(const std::vector<std::string>& words, ControlRequest& request, std::string& error) {
  // Starting from the defaults keeps values of an earlier request out of this one. After a false
  // return the request may be partly filled, so callers must not act on it.
  request = ControlRequest();
  if (words.empty()) {
    error = "no request";
    return false;
  }
  const std::string& name = words[0];
  auto only = [&](ControlCommand command) {
    if (words.size() != 1) {
      error = name + ": takes no further words";
      return false;
    }
    request.command = command;
    return true;
  };
  if (name == "press") {
    request.command = ControlCommand::Press;
    return ParsePress(words, request, error);
  }
  if (name == "cover") {
    if (words.size() != 2 || (words[1] != "open" && words[1] != "close")) {
      error = "cover: say open or close";
      return false;
    }
    request.command = words[1] == "open" ? ControlCommand::OpenCover : ControlCommand::CloseCover;
    return true;
  }
  if (name == "load") {
    request.command = ControlCommand::Load;
    if (words.size() != 2 || !ParseCount(words[1], kMaxLoadSheets, request.count)) {
      error = "load: give the number of sheets, 0 to 100000";
      return false;
    }
    return true;
  }
  if (name == "jam") {
    request.command = ControlCommand::Jam;
    return ParseJam(words, request, error);
  }
  if (name == "warm-lamp") {
    request.command = ControlCommand::WarmLamp;
    // The default stands when no number follows. ParseCount accepts 0, so "warm-lamp 0" needs the
    // separate check on the count to be refused.
    request.count = 1;
    if (words.size() > 2 || (words.size() == 2 && (!ParseCount(words[1], 1000000, request.count) || request.count == 0))) {
      error = "warm-lamp: the reads are a number from 1 to 1000000";
      return false;
    }
    return true;
  }
  if (name == "double-feed") return only(ControlCommand::DoubleFeed);
  if (name == "unplug") return only(ControlCommand::Unplug);
  if (name == "replug") return only(ControlCommand::Replug);
  error = "unknown request \"" + name + "\"";
  return false;
}

}  // namespace lmn45::sim
