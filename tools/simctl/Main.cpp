// lmn45simctl: tells a running lmn45sim what happens to its scanner (a button pressed, the
// cover opened, paper loaded or jammed, the lamp warming up, the cable pulled) through the
// simulator's control channel in the root ($LMN45_ROOT), and prints what the simulator did.
//
//   lmn45simctl [--serial SERIAL] REQUEST
//
// Exit status: 0 done; 1 no simulator serves the serial in this root, or the channel failed;
// 2 a bad request (nothing was done).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs/Root.h"
#include "platform/program/CommandLine.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbDevice.h"
#include "sim/daemon/ControlChannel.h"
#include "sim/daemon/ControlRequest.h"

namespace {

std::string UsageText() {
  return std::string("usage: lmn45simctl [--serial SERIAL] REQUEST\n"
                     "Tells the simulated scanner that lmn45sim serves in the root $LMN45_ROOT what happens to it.\n"
                     "  --serial SERIAL     the scanner's serial number (default LMN45SIM0001)\n"
                     "  --help              this text\n"
                     "Requests:\n") +
         lmn45::sim::kControlRequestUsage;
}

int BadRequest(const std::string& why) { return lmn45::platform::program::WrongCommandLine("lmn45simctl", why); }

}  // namespace

int main(int argc, char** argv) {
  std::string serialText;
  for (const wchar_t* c = LMN45_SIM_DEFAULT_SERIAL; *c != 0; ++c) serialText.push_back(static_cast<char>(*c));
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (words.empty() && lmn45::platform::program::IsHelp(arg)) return lmn45::platform::program::Help(UsageText());
    if (words.empty() && arg == "--serial") {
      const std::string problem = lmn45::platform::program::ValueProblem(arg, argv[i + 1], "the serial number");
      if (!problem.empty()) return BadRequest(problem);
      serialText = argv[++i];
      continue;
    }
    words.push_back(arg);
  }
  const std::wstring serial(serialText.begin(), serialText.end());
  if (!lmn45::platform::usb::IsValidSerial(serial)) return BadRequest("invalid serial number \"" + serialText + "\"");
  lmn45::sim::ControlRequest request;
  std::string error;
  if (!lmn45::sim::ParseControlRequest(words, request, error)) return BadRequest(error);
  lmn45::platform::program::SayDefaultRoot("lmn45simctl");

  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  std::string answer;
  switch (lmn45::sim::CallControl(serial, text, answer)) {
    case lmn45::sim::ControlCallResult::NotRunning:
      std::fprintf(stderr, "lmn45simctl: no simulator serves %s in the root %s (is lmn45sim running?)\n",
                   serialText.c_str(), lmn45::platform::fs::Root().c_str());
      return 1;
    case lmn45::sim::ControlCallResult::Failed:
      std::fprintf(stderr, "lmn45simctl: %s\n", answer.c_str());
      return 1;
    case lmn45::sim::ControlCallResult::Answered:
      break;
  }
  if (answer.rfind("ok ", 0) == 0) {
    std::printf("%s\n", answer.c_str() + 3);
    return 0;
  }
  if (answer.rfind("error ", 0) == 0) return BadRequest(answer.substr(6));
  std::fprintf(stderr, "lmn45simctl: the simulator answered \"%s\"\n", answer.c_str());
  return 1;
}
