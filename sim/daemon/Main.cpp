// lmn45sim: plugs one simulated LMN45 into the root ($LMN45_ROOT) and serves it until it is
// stopped (SIGTERM or SIGINT). The scanner is present to every process of the root while the
// daemon runs and is unplugged when it exits or is killed. lmn45simctl controls it meanwhile
// (buttons, cover, paper, lamp, cable) through its control channel in the root.
//
//   lmn45sim [--serial SERIAL] [--state FILE] [--sheets N] [--revision R]
//
// SERIAL: the scanner's serial number (letters, digits, ".", "_", "-"; default LMN45SIM0001).
// FILE: where the scanner keeps its persistent state (default <root>/sim/SERIAL.state). A file
// that does not read is refused: the daemon names the file, the line and the fault and exits
// with 1, leaving the file as it is; so is a FILE whose folder does not exist or cannot be
// written, at start, as the state could not be saved at the end.
// N: test-pattern sheets in the feeder, scanned by whatever window the host sets (0 to 100000;
// default 3). Once they are scanned the feeder is empty.
// R: the firmware revision the scanner reports: a number, or two joined by "." or "a", 1 to 4
// characters (default 1.05).
// A root without a staged drive tree is refused in one line (exit code 1), and nothing is made
// in it. Once it serves, the daemon names its root on stderr and prints "ready SERIAL" on a line of its
// own on stdout.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/fs/Root.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/program/CommandLine.h"
#include "platform/program/StagedRoot.h"
#include "platform/usb/ModelUsbIds.h"
#include "sim/daemon/ControlChannel.h"
#include "sim/daemon/SimControl.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/transport/SimSocketServer.h"

namespace {

constexpr unsigned long kDefaultSheets = 3;
constexpr unsigned long kMaxSheets = 100000;

std::string UsageText() {
  char text[1024];
  std::snprintf(text, sizeof text,
                "usage: lmn45sim [--serial SERIAL] [--state FILE] [--sheets N] [--revision R]\n"
                "Serves one simulated LMN45 scanner in the root $LMN45_ROOT until SIGTERM or SIGINT.\n"
                "  --serial SERIAL  the scanner's serial number (default LMN45SIM0001)\n"
                "  --state FILE     its persistent state (default <root>/sim/SERIAL.state), in a folder\n"
                "                   that exists\n"
                "  --sheets N       test-pattern sheets in the feeder, 0 to %lu (default %lu)\n"
                "  --revision R     the firmware revision it reports, such as 1.05: a number, or two joined\n"
                "                   by '.' (or 'a'), 1 to 4 characters (default 1.05)\n"
                "  --help           this text\n"
                "It names its root on stderr and prints \"ready SERIAL\" on stdout once it serves.\n"
                "lmn45simctl presses its buttons, opens its cover, loads or jams paper and pulls its cable.\n",
                kMaxSheets, kDefaultSheets);
  return text;
}

int Wrong(const std::string& what) { return lmn45::platform::program::WrongCommandLine("lmn45sim", what); }

// A decimal count of sheets; false for anything else or a count out of range.
bool ParseSheets(const std::string& text, unsigned long& sheets) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || value > kMaxSheets) return false;
  sheets = value;
  return true;
}

// A firmware revision as the inquiry carries it and the updater compares it: 1 to 4
// characters, a major number, optionally followed by "." (or the inquiry's "a") and a minor
// number: 1, 1.05, 1a05.
bool ValidRevision(const std::string& text) {
  if (text.empty() || text.size() > 4) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t separator = text.find_first_of(".a");
  for (size_t i = 0; i < text.size(); ++i)
    if (i != separator && !digit(text[i])) return false;
  return separator != 0 && separator + 1 != text.size();
}

// Why the state could not be saved into `path` when the daemon ends; empty when its folder is
// one this process can write.
std::string StateFolderProblem(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return errno == ENOENT ? "the folder " + folder + " does not exist; make it (mkdir -p " + folder +
                                 ") or name a file in a folder that exists with --state"
                           : "the folder " + folder + " cannot be reached (" + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "the folder " + folder + " cannot be written (" + std::strerror(errno) + ")";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string serialText;
  for (const wchar_t* c = LMN45_SIM_DEFAULT_SERIAL; *c != 0; ++c) serialText.push_back(static_cast<char>(*c));
  std::string statePath;
  unsigned long sheets = kDefaultSheets;
  std::string revision;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (lmn45::platform::program::IsHelp(arg)) return lmn45::platform::program::Help(UsageText());
    const bool valued = arg == "--serial" || arg == "--state" || arg == "--revision" || arg == "--sheets";
    if (!valued) return Wrong((arg.rfind('-', 0) == 0 ? "unknown option '" : "unexpected word '") + arg + "'");
    if (const std::string problem = lmn45::platform::program::ValueProblem(arg, argv[i + 1]); !problem.empty())
      return Wrong(problem);
    const std::string value = argv[++i];
    if (arg == "--serial") {
      serialText = value;
    } else if (arg == "--state") {
      statePath = value;
    } else if (arg == "--revision") {
      if (!ValidRevision(value)) return Wrong("--revision takes a version such as 1.05 (1 to 4 characters), not '" + value + "'");
      revision = value;
    } else if (!ParseSheets(value, sheets)) {
      return Wrong("--sheets takes a number of sheets from 0 to " + std::to_string(kMaxSheets) + ", not '" + value +
                   "'");
    }
  }
  std::wstring serial(serialText.begin(), serialText.end());
  if (!lmn45::platform::usb::IsValidSerial(serial))
    return Wrong("--serial takes letters, digits, '.', '_' and '-', not '" + serialText + "'");
  // A scanner in a root without a staged drive tree (made by hand, or a mistyped LMN45_ROOT)
  // reaches no driver: it is refused before anything is made there.
  if (!lmn45::platform::program::RefuseWhenUnstaged("lmn45sim")) return 1;
  std::string root = lmn45::platform::fs::Root();
  if (statePath.empty()) {
    lmn45::sim::MakeDefaultStateFolder();
    statePath = lmn45::sim::DefaultStatePath(serial);
  }
  // A state that could not be saved at the end is refused now, not lost then.
  if (const std::string problem = StateFolderProblem(statePath); !problem.empty()) {
    std::fprintf(stderr, "lmn45sim: cannot keep the state in %s: %s\n", statePath.c_str(), problem.c_str());
    return 1;
  }
  // Stop requests are taken by sigwait below, not by a handler.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  auto model = std::make_shared<lmn45::sim::ScannerModel>(statePath);
  if (!model->StateProblem().empty()) {
    std::fprintf(stderr, "lmn45sim: %s; the file is left as it is (mend it or move it away)\n",
                 model->StateProblem().c_str());
    return 1;
  }
  if (!revision.empty()) model->Inquiry().revision = revision;
  auto pageSource = std::make_unique<lmn45::sim::ModelPageSource>(*model, static_cast<DWORD>(sheets));
  lmn45::sim::ModelPageSource& pages = *pageSource;
  model->SetPageSource(std::move(pageSource));
  auto device = lmn45::sim::SimDevice::Create(serial, model);
  // Nothing reads a served scanner's transcript: it keeps none, however many pages it serves.
  device->SetTranscriptLimit(0, 0);
  // The device installation of a first arrival: the scanner's device key, written before the
  // scanner is announced, so that whoever handles the arrival finds it.
  lmn45::platform::pnp::EnsureDeviceKey(device->Identity());
  std::string error;
  auto server = lmn45::sim::SimSocketServer::Start(device, &error);
  if (server == nullptr) {
    std::fprintf(stderr, "lmn45sim: %s\n", error.c_str());
    return 1;
  }
  lmn45::sim::SimControl control(*model, pages, *device);
  auto controlServer = lmn45::sim::ControlServer::Start(
      serial, [&control](const std::string& request) { return control.Answer(request); }, error);
  if (controlServer == nullptr) {
    std::fprintf(stderr, "lmn45sim: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "lmn45sim: serving %s in the root %s\n", serialText.c_str(),
               lmn45::platform::program::RootText().c_str());
  std::printf("ready %s\n", serialText.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stops, &signal);
  controlServer.reset();
  server.reset();
  if (!model->Save()) {
    std::fprintf(stderr, "lmn45sim: cannot write the state file %s\n", statePath.c_str());
    return 1;
  }
  return 0;
}
