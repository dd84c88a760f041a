// The command line of cw4host, and the check of its scan options against what the hardware
// module reports of itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interfaces/IHardwareInterface.h"

namespace cw4host {

struct ScanRequest {
  LONG resolution = 300;  // dots per inch, across and along
  _CWSCANMODE mode = CWSCANMODE_BITONAL;
  bool duplex = false;
  std::optional<int> jpegQuality;  // JPEG transfer with this quality; raw data when absent
  int pages = 0;                   // at most this many pages, then cancel; 0: until the job ends
  std::string options;             // the option text handed to the module with CONFIG
  std::string out = ".";
  bool replace = false;            // an earlier job's page files in out are removed first
};

struct HostOptions {
  std::string registering;  // the module to register first (a Windows path)
  std::string progId;       // the class to create; empty: the first of the category
  bool scan = false;
  ScanRequest request;
};

enum class ParseResult { Run, Help, Error };

// Parses the arguments after the program name. On Error, error names the word that is wrong.
ParseResult ParseCommandLine(const std::vector<std::string>& args, HostOptions* options, std::string* error);

// What --help prints.
std::string UsageText();

// Whether the module can scan what was asked: the resolution within the range of its
// SupportedResolutions, a mode among the data types of its default record, duplex only with a
// feeder that allows it, JPEG only where it offers JPEG and not for line art scans. Empty when it
// can, else what is out of range, with the range.
std::string CheckAgainstModule(IHardwareInterface* hardware, const _CWSCANINFO& defaults, const ScanRequest& request);

const char* ModeName(_CWSCANMODE mode);

}  // namespace cw4host
