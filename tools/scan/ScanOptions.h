// The command line of lmn45scan: which settings to change before the scan and where the files go.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lmn45::tools {

enum class ColourMode { Colour, Grey, LineArt };

struct ScanOptions {
  std::optional<unsigned> resolution;  // dots per inch; the driver's current value when absent
  std::optional<ColourMode> mode;
  std::optional<bool> duplex;          // --duplex true, --simplex false
  std::optional<unsigned> jpegQuality; // 0..100: JPEG transfer with this quality; raw data when absent
  unsigned pages = 0;                  // pages to scan; 0: until the feeder is empty
  std::string outDir = ".";
  bool help = false;
};

enum class ParseResult { Ok, Help, Error };

// Parses the arguments after the program name. On Error, `error` says what is wrong.
ParseResult ParseScanOptions(const std::vector<std::string>& args, ScanOptions& options, std::string& error);

// The text that --help prints.
std::string UsageText();

}  // namespace lmn45::tools
