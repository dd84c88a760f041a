/*
 * Turns the command line into a ScanOptions, or into a message that says what is wrong with it,
 * and holds the texts and the path test that go with those options. ParseScanOptions walks the
 * arguments once from left to right, with small lambdas that fetch and check an option's value,
 * and the first bad argument ends the walk. Rules about two options together wait until the walk
 * is over, since options may come in any order. The serial number stored here is what
 * PathHasSerial matches against device paths and what NoScannerText puts into its advice.
 */
#include "tools/scan/ScanOptions.h"

#include <charconv>
#include <cwctype>

#include "platform/program/CommandLine.h"

namespace lmn45::tools {
namespace {

// Two kinds of failure, because the messages differ: NotANumber quotes the text, OutOfRange names
// the limits.
enum class NumberRead { Ok, NotANumber, OutOfRange };

// A whole decimal number in [low, high], nothing else.
NumberRead ParseNumber(const std::string& text, unsigned low, unsigned high, unsigned& value) {
  const char* end = text.data() + text.size();
  // Signs, blanks and trailing letters fail here, so "+5" and "300dpi" are NotANumber. What is
  // left can fail from_chars only by being too large.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) return NumberRead::NotANumber;
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Digits that do not fit an unsigned are still a number, so the user is told the limits. With 1
  // to 65535, 99999999999 ends here and 70000 at the range test below.
  if (ec == std::errc::result_out_of_range) return NumberRead::OutOfRange;
  if (ec != std::errc() || ptr != end) return NumberRead::NotANumber;
  return value >= low && value <= high ? NumberRead::Ok : NumberRead::OutOfRange;
}

// Matches the exact lower-case words. On false, mode is left untouched, and the caller's variable
// is uninitialised, so it may be read only after true.
bool ParseMode(const std::string& text, ColourMode& mode) {
  if (text == "colour" || text == "color") {
    mode = ColourMode::Colour;
  } else if (text == "grey" || text == "gray") {
    mode = ColourMode::Grey;
  } else if (text == "lineart") {
    mode = ColourMode::LineArt;
  } else {
    return false;
  }
  return true;
}

}  // namespace

ParseResult ParseScanOptions(const std::vector<std::string>& args, ScanOptions& options, std::string& error) {
  // Drops whatever the caller's object held, so an absent option has its default. A repeated
  // option overwrites the earlier one: "--mode grey --mode colour" ends as colour. After Error,
  // options may hold the part parsed so far.
  options = ScanOptions();
  bool sawDuplex = false, sawSimplex = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so "--out=a=b" names the folder "a=b", and an argument without
    // the leading "--" stays whole. "--out=" gives an empty value, which the optional keeps apart
    // from no value at all.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      // An empty answer lets the next argument be taken, so ValueProblem has to report the null it
      // gets at the end of args, or args[++i] would read past them. The ++i also keeps the loop
      // from treating the value as an option.
      error = platform::program::ValueProblem(name, i + 1 < args.size() ? args[i + 1].c_str() : nullptr);
      if (!error.empty()) return false;
      out = args[++i];
      return true;
    };
    auto flag = [&]() {
      // Without this test "--replace=no" would switch replacing on.
      if (inlineValue) error = name + " takes no value";
      return !inlineValue;
    };
    std::string text;
    // unit: what the number counts ("dots per inch"), or empty.
    auto number = [&](unsigned low, unsigned high, const std::string& unit, unsigned& out) {
      if (!value(text)) return false;
      // ParseNumber writes out before it tests the limits, so out may hold a refused number when
      // this lambda returns false.
      switch (ParseNumber(text, low, high, out)) {
        case NumberRead::Ok:
          return true;
        case NumberRead::NotANumber:
          error = name + " needs a whole number" + (unit.empty() ? "" : " of " + unit) + ", not \"" + text + "\"";
          return false;
        case NumberRead::OutOfRange:
          break;
      }
      error = name + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
              (unit.empty() ? "" : " " + unit) + ", not " + text;
      return false;
    };
    if (name == "--help" || name == "-h") {
      if (!flag()) return ParseResult::Error;
      // The walk goes on, so a bad argument after --help still gives Error rather than Help.
      options.help = true;
    } else if (name == "--resolution") {
      unsigned dpi = 0;
      if (!number(1, 65535, "dots per inch", dpi)) return ParseResult::Error;
      options.resolution = dpi;
    } else if (name == "--mode") {
      ColourMode mode;
      if (!value(text)) return ParseResult::Error;
      if (!ParseMode(text, mode)) {
        error = "--mode is colour, grey or lineart, not \"" + text + "\"";
        return ParseResult::Error;
      }
      options.mode = mode;
    } else if (name == "--duplex" || name == "--simplex") {
      if (!flag()) return ParseResult::Error;
      (name == "--duplex" ? sawDuplex : sawSimplex) = true;
      // duplex keeps just the later of the two options; the saw flags remember that both were
      // given, for the check after the loop.
      options.duplex = name == "--duplex";
    } else if (name == "--jpeg") {
      unsigned quality = 0;
      if (!number(0, 100, "", quality)) return ParseResult::Error;
      options.jpegQuality = quality;
    } else if (name == "--pages") {
      // 0 is refused although it is the default: scanning until the feeder is empty is asked for
      // by leaving the option out.
      if (!number(1, 1000000, "", options.pages)) return ParseResult::Error;
    } else if (name == "--stack") {
      if (!value(text)) return ParseResult::Error;
      if (text != "hal" && text != "driver") {
        error = "--stack is hal or driver, not \"" + text + "\"";
        return ParseResult::Error;
      }
      options.stack = text == "hal" ? Stack::Hal : Stack::Driver;
    } else if (name == "--scanner") {
      if (!value(text)) return ParseResult::Error;
      // An empty serial would mean the first scanner found, and one with "#" could never equal a
      // field of a path that is split at "#".
      if (text.empty() || text.find_first_of("#\\") != std::string::npos) {
        error = "--scanner needs a scanner's serial number, not \"" + text + "\"";
        return ParseResult::Error;
      }
      options.scanner = text;
    } else if (name == "--out") {
      if (!value(text)) return ParseResult::Error;
      if (text.empty()) {
        error = "--out needs a folder";
        return ParseResult::Error;
      }
      options.outDir = text;
    } else if (name == "--replace") {
      if (!flag()) return ParseResult::Error;
      options.replace = true;
    } else {
      // name has lost its "=value" by now, so "--size=3" is reported as "--size".
      error = (name.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + name;
      return ParseResult::Error;
    }
  }
  // Comes before the checks on combinations, so "--help --duplex --simplex" still gives Help.
  if (options.help) return ParseResult::Help;
  if (sawDuplex && sawSimplex) {
    error = "--duplex and --simplex exclude each other";
    return ParseResult::Error;
  }
  // Tests whether a quality was given, not its value, so --jpeg 0 counts too. Without --mode the
  // comparison is false and --jpeg passes, since the driver's current mode is not known here.
  if (options.jpegQuality && options.mode == ColourMode::LineArt) {
    error = "line art has no JPEG transfer: --jpeg needs --mode colour or grey";
    return ParseResult::Error;
  }
  return ParseResult::Ok;
}

std::string UsageText() {
  // The numbers are plain text and must be kept in step by hand: 1 to 65535 and 0 to 100 are the
  // limits given to number() above, and the 30 s is InstallWait's 150 tries of 200 ms.
  return "usage: lmn45scan [options]\n"
         "Scans from the first LMN45 scanner found and writes each side as an image file (PNG for raw\n"
         "data, JPEG as framed by the driver) with its block metadata. By default it scans as the\n"
         "maker's scanning utility does: through the in-process HAL (lmn45halinproc), the scanner's HAL\n"
         "service instance and the driver, with the pages in shared raster blocks; --stack driver\n"
         "calls the driver's exports in this process instead. Everything is the one installed in the\n"
         "root that LMN45_ROOT names.\n"
         "\n"
         "  --stack hal|driver      the whole stack (hal, the default) or the driver's exports alone\n"
         "  --scanner SERIAL        the scanner of this serial number (default: the first found)\n"
         "  --resolution DPI        resolution in dots per inch, 1 to 65535 (the driver's current value\n"
         "                          if absent); the LMN45 scans at 150, 200, 300, 400, 500 and 600,\n"
         "                          and the driver adjusts another value to one of those\n"
         "  --mode colour|grey|lineart\n"
         "                          colour mode (the driver's current mode if absent)\n"
         "  --duplex, --simplex     scan both sides or the front side only\n"
         "  --jpeg QUALITY          JPEG transfer with this quality, 0 to 100 (colour and grey only);\n"
         "                          raw data when absent\n"
         "  --pages N               scan at most N pages (default: until the feeder is empty)\n"
         "  --out DIR               folder for the files (default: the current folder); one that holds\n"
         "                          page files already is refused\n"
         "  --replace               remove the page files that --out holds before the first page\n"
         "  --help                  print this text\n"
         "\n"
         "Progress goes to stderr; so does each value that the driver adjusted (asked, set). A lamp that\n"
         "is warming up is waited for (60 tries a second apart), and so is a scanner whose installation\n"
         "is under way (up to 30 s). The folder of --out is checked to take files before the first\n"
         "sheet is fed; each file is written under a temporary name (NAME.part) and renamed when\n"
         "complete. SIGINT (Ctrl-C) or SIGTERM cancels the job after the read under way: the sides\n"
         "written stay, the unfinished one is dropped, and the exit code is 130. A folder of --out\n"
         "that the scan made and left empty is removed again.\n"
         "Files: page-NNN-front.png|jpg and page-NNN-back.png|jpg, each with page-NNN-SIDE.xml, the\n"
         "metadata documents of all the side's blocks under one Operation element, and through the\n"
         "HAL page-NNN-SIDE.background, the side's background data, when the scanner gives one.\n"
         "Exit codes: 0 scanned, 1 the scanner, the driver or the HAL service reported a failure (no\n"
         "scanner, service not running, scanner busy, paper jam, ...), 2 wrong command line, 3 the\n"
         "driver or the in-process HAL could not be loaded or a file could not be written, 130 stopped\n"
         "by SIGINT or SIGTERM.\n";
}

// An empty serial would match only a path whose third field is empty; ScanJob::Run skips the
// filter when no serial was given.
bool PathHasSerial(const std::wstring& path, const std::string& serial) {
  // The serial is the third field of the path's "#"-separated fields.
  size_t first = path.find(L'#');
  // npos is handed on from step to step, because npos + 1 wraps to 0 and the search would start
  // again at the front of the path.
  size_t second = first == std::wstring::npos ? first : path.find(L'#', first + 1);
  size_t third = second == std::wstring::npos ? second : path.find(L'#', second + 1);
  // For "usb#x#AB12#{...}" the separators are at 3, 5 and 10, so the field has 10 - 5 - 1 = 4
  // characters. Equal lengths rule out a match on a mere prefix and keep the loop's index inside
  // the field.
  if (third == std::wstring::npos || third - second - 1 != serial.size()) return false;
  for (size_t i = 0; i < serial.size(); ++i) {
    wchar_t a = path[second + 1 + i];
    char b = serial[i];
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
    // different wide character.
    if (std::towlower(a) != std::towlower(static_cast<wchar_t>(static_cast<unsigned char>(b)))) return false;
  }
  return true;
}

std::string NoScannerText(const ScanOptions& options) {
  // Carries its own leading space, so both commands below read correctly with or without a serial.
  const std::string serial = options.scanner.empty() ? "" : " --serial " + options.scanner;
  return (options.scanner.empty() ? "no LMN45 scanner" : "no LMN45 scanner of serial number " + options.scanner) +
         " is attached: plug it in (a simulated one: start build/plain/sim/daemon/lmn45sim" + serial +
         " &, or run lmn45simctl" + serial + " replug when its cable is pulled)";
}

}  // namespace lmn45::tools
