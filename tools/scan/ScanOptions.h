// The command line of lmn45scan: which settings to change before the scan and where the files go.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lmn45::tools {

enum class ColourMode { Colour, Grey, LineArt };

// Hal: through the in-process HAL, the HAL service and the driver, as the maker's scanning
// utility scans; Driver: through the driver's exports in this process.
enum class Stack { Hal, Driver };

struct ScanOptions {
  std::optional<unsigned> resolution;  // dots per inch; the driver's current value when absent
  std::optional<ColourMode> mode;
  std::optional<bool> duplex;          // --duplex true, --simplex false
  std::optional<unsigned> jpegQuality; // 0..100: JPEG transfer with this quality; raw data when absent
  unsigned pages = 0;                  // pages to scan; 0: until the feeder is empty
  Stack stack = Stack::Hal;
  std::string scanner;                 // the serial number of the scanner to use; empty: the first found
  std::string outDir = ".";
  bool replace = false;                // --replace: an earlier job's page files in outDir go first
  bool help = false;
};

enum class ParseResult { Ok, Help, Error };

// Parses the arguments after the program name. On Error, `error` says what is wrong.
ParseResult ParseScanOptions(const std::vector<std::string>& args, ScanOptions& options, std::string& error);

// The text that --help prints.
std::string UsageText();

// Whether a device interface path ("\\?\usb#vid_xxxx&pid_yyyy#<serial>#{...}") names the scanner
// of the serial number (compared without regard to case).
bool PathHasSerial(const std::wstring& path, const std::string& serial);
// "no LMN45 scanner is attached: plug it in (...)", or the same of the serial that --scanner
// names, with how to start or replug a simulated one.
std::string NoScannerText(const ScanOptions& options);

}  // namespace lmn45::tools
