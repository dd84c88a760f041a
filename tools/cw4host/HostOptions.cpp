/*
 * Turns the argument words into a HostOptions and later holds its scan part against what a
 * hardware module reports. ParseCommandLine settles what the words alone can decide: unknown
 * words, missing values, number ranges and scan options without --scan. CheckAgainstModule settles
 * what needs a created module and its default record, so it belongs between creating the module
 * and starting a job. Neither prints anything: problems come back as text, and for the module
 * check an empty text means the request can be scanned.
 */
#include "tools/cw4host/HostOptions.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "platform/base/Utf.h"
#include "platform/program/CommandLine.h"

namespace cw4host {
namespace {

// The option words that take a value.
const char* const kValued[] = {"--register", "--progid", "--resolution", "--mode", "--jpeg",
                               "--pages",    "--options", "--out"};
// A word may stand in both lists. A new scan option that takes a value has to be added to both:
// missing from kValued, its value would be read as the next option word.
const char* const kScanOnly[] = {"--resolution", "--mode", "--duplex", "--jpeg", "--pages", "--options", "--out",
                                 "--replace"};
// The host's own bound of a resolution, where the module reports none.
constexpr long kHighestResolution = 65535;

// The length is passed along because an array handed over as a pointer no longer knows its size.
bool OneOf(const std::string& word, const char* const* list, size_t count) {
  return std::find(list, list + count, word) != list + count;
}

// A whole decimal number and nothing else, within [low, high].
bool ReadNumber(const std::string& text, long low, long high, long* value) {
  // from_chars skips no spaces and takes no plus sign, and stop == end refuses trailing text, so
  // "300dpi" and " 300" both fail, as does an empty text. Overflow comes back as an error code. A
  // number outside the bounds is still stored in value, so callers use it only after a true
  // result.
  const char* end = text.data() + text.size();
  auto [stop, failure] = std::from_chars(text.data(), end, *value);
  return failure == std::errc() && stop == end && *value >= low && *value <= high;
}

// The resolutions of a SupportedResolutions answer ("150,200,...") that read as numbers.
std::vector<long> Resolutions(const std::string& list) {
  std::vector<long> values;
  size_t start = 0;
  // For "150,200" the first pass takes 150 up to the comma at 3, the second starts at 4, finds no
  // comma and takes 200 up to the end at 7; start becomes 8 and the loop ends. An item that is
  // empty or has a space before it is dropped, and an empty list gives no values.
  while (start <= list.size()) {
    size_t comma = std::min(list.find(',', start), list.size());
    long value = 0;
    if (ReadNumber(list.substr(start, comma - start), 1, LONG_MAX, &value)) values.push_back(value);
    start = comma + 1;
  }
  return values;
}

std::string SupportedResolutions(IHardwareInterface* hardware) {
  BSTR text = nullptr;
  std::string list;
  // A failed call and a null string both give an empty list, which CheckAgainstModule treats as a
  // module that reports no resolutions.
  if (SUCCEEDED(hardware->raw_get_SupportedResolutions(&text)) && text) list = lmn45::platform::ToUtf8(text);
  // The string belongs to the caller and is freed on every path; SysFreeString accepts null.
  SysFreeString(text);
  return list;
}

}  // namespace

// The 16 and 48 bit names have no word on the command line. They serve messages about a mode that
// a source chose itself.
const char* ModeName(_CWSCANMODE mode) {
  switch (mode) {
    case CWSCANMODE_BITONAL: return "lineart";
    case CWSCANMODE_GREY: return "grey";
    case CWSCANMODE_COLOR: return "colour";
    case CWSCANMODE_GREY16: return "grey (16 bits)";
    case CWSCANMODE_COLOR48: return "colour (48 bits)";
    default: return "another data type";
  }
}

// Words are handled from left to right and the first problem ends the parse, so --help wins over a
// mistake after it but not over one before it. When an option is repeated, the last value counts.
// On Help or Error, options may be partly filled.
ParseResult ParseCommandLine(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  *options = HostOptions();
  ScanRequest& request = options->request;
  // Points into args at the first scan option met, for the message after the loop.
  const std::string* scanOnly = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help") return ParseResult::Help;
    std::string value;
    if (OneOf(word, kValued, std::size(kValued))) {
      *error = lmn45::platform::program::ValueProblem(word, i + 1 < args.size() ? args[i + 1].c_str() : nullptr);
      if (!error->empty()) return ParseResult::Error;
      // Stepping past the value keeps it from being read as an option word in the next round.
      value = args[++i];
    }
    if (!scanOnly && OneOf(word, kScanOnly, std::size(kScanOnly))) scanOnly = &word;
    long number = 0;
    // Captures by reference, so it reads this round's word and value, leaves the result in number
    // and writes the error text itself.
    auto numberIn = [&](long low, long high, const char* what) {
      if (ReadNumber(value, low, high, &number)) return true;
      *error = word + " takes " + what + ", not '" + value + "'";
      return false;
    };
    if (word == "--register") {
      options->registering = value;
    } else if (word == "--progid") {
      options->progId = value;
    } else if (word == "--scan") {
      options->scan = true;
    } else if (word == "--duplex") {
      request.duplex = true;
    } else if (word == "--resolution") {
      // Any size here: the module's range decides (CheckAgainstModule).
      if (!numberIn(1, LONG_MAX, "a whole number of dots per inch from 1")) return ParseResult::Error;
      request.resolution = number;
    } else if (word == "--mode") {
      // lmn45scan's word for the mode; "bitonal", the data type's name, is taken too.
      if (value == "lineart" || value == "bitonal") request.mode = CWSCANMODE_BITONAL;
      else if (value == "grey") request.mode = CWSCANMODE_GREY;
      else if (value == "colour") request.mode = CWSCANMODE_COLOR;
      else {
        *error = "--mode is lineart, grey or colour, not '" + value + "'";
        return ParseResult::Error;
      }
    } else if (word == "--jpeg") {
      // The quality travels in the high 16 bits of Compression, and the module takes at most 100.
      if (!numberIn(0, 100, "a JPEG quality from 0 to 100")) return ParseResult::Error;
      request.jpegQuality = static_cast<int>(number);
    } else if (word == "--pages") {
      // Zero is refused because ScanRequest uses it for a job without a page limit.
      if (!numberIn(1, INT_MAX, "a number of pages from 1")) return ParseResult::Error;
      request.pages = static_cast<int>(number);
    } else if (word == "--options") {
      request.options = value;
    } else if (word == "--out") {
      if (value.empty()) {
        *error = "--out needs a folder";
        return ParseResult::Error;
      }
      request.out = value;
    } else if (word == "--replace") {
      request.replace = true;
    } else {
      *error = (word.rfind('-', 0) == 0 ? "unknown option '" : "unexpected word '") + word + "'";
      return ParseResult::Error;
    }
  }
  // Checked after the loop because --scan may follow its options: "--duplex --scan" is accepted,
  // while "--duplex" alone is refused by name.
  if (scanOnly && !options->scan) {
    *error = *scanOnly + " is a scan option: it needs --scan";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

std::string UsageText() {
  // The defaults and limits are written out by hand here. A change to ScanRequest's initial
  // values, to the option lists or to the exit codes has to be repeated in this text.
  return "usage: cw4host [--register MODULE] [--progid PROGID] [--scan [--resolution DPI]\n"
         "               [--mode lineart|grey|colour] [--duplex] [--jpeg QUALITY] [--pages N]\n"
         "               [--options TEXT] [--out FOLDER] [--replace]]\n"
         "       cw4host --help\n"
         "The scanning application's side of a hardware module: lists the modules of the scanning\n"
         "application's category, creates the one of PROGID (else the first), prints its answers and,\n"
         "when its device is installed, initialises it (and scans with --scan) and uninitialises it.\n"
         "\n"
         "  --register MODULE       first register the module at this Windows path\n"
         "  --progid PROGID         the module to create (default: the first of the category)\n"
         "  --scan                  scan a job: each page into FOLDER as page-NNN.pbm|pgm|ppm|jpg\n"
         "  --resolution DPI        dots per inch within the module's SupportedResolutions (default 300);\n"
         "                          a value the source does not offer is adjusted by it, said on stderr\n"
         "  --mode lineart|grey|colour  the data type (default lineart; bitonal is taken for lineart)\n"
         "  --duplex                both sides of each sheet\n"
         "  --jpeg QUALITY          JPEG transfer with this quality, 0 to 100 (grey and colour only)\n"
         "  --pages N               at most N pages, then cancel (default: until the job ends)\n"
         "  --options TEXT          the option text handed to the module with CONFIG\n"
         "  --out FOLDER            the folder for the pages, made when missing (default: .); checked to\n"
         "                          take a file before a sheet is fed; one that holds page files\n"
         "                          already is refused\n"
         "  --replace               remove the page files that FOLDER holds before the first page\n"
         "  --help                  print this text\n"
         "\n"
         "Each page is written as NAME.part and renamed when complete. SIGINT (Ctrl-C) or SIGTERM\n"
         "cancels the job (CANCELSCAN) after the read under way; the pages written stay.\n"
         "Exit codes: 0 done, 1 the module did not initialise (or its device is not installed),\n"
         "2 wrong command line, failed registration or no module, 3 a scan command failed or a page\n"
         "came without data or could not be written, or the folder takes no file, 130 stopped by\n"
         "SIGINT or SIGTERM.\n";
}

// The checks run in a fixed order and the first that fails gives the message, so a request with
// several problems shows them one at a time.
std::string CheckAgainstModule(IHardwareInterface* hardware, const _CWSCANINFO& defaults, const ScanRequest& request) {
  const std::string list = SupportedResolutions(hardware);
  const std::vector<long> resolutions = Resolutions(list);
  // Without a usable list only the upper bound is tested here; the parser has already refused
  // anything below 1.
  if (resolutions.empty()) {
    if (request.resolution > kHighestResolution)
      return "--resolution " + std::to_string(request.resolution) + " is out of range: 1 to " +
             std::to_string(kHighestResolution) + " dpi (the module reports no SupportedResolutions)";
  } else {
    // The list need not be sorted, and only its extremes count. With "150,300,600" a request for
    // 200 passes, though it is not listed, and 700 is refused. minmax_element gives iterators that
    // can be read because this branch has at least one value.
    const auto [lowest, highest] = std::minmax_element(resolutions.begin(), resolutions.end());
    if (request.resolution < *lowest || request.resolution > *highest)
      return "--resolution " + std::to_string(request.resolution) + " is out of the module's range: " +
             std::to_string(*lowest) + " to " + std::to_string(*highest) + " dpi (SupportedResolutions " + list + ")";
  }
  // SupportedDataTypes is a bit set and each mode is tested as a bit in it.
  if (!(defaults.SupportedDataTypes & request.mode))
    return std::string("--mode ") + ModeName(request.mode) + " is not among the module's data types";
  // Either field above 1 is enough to allow duplex; the refusal needs both at 1 or below.
  if (request.duplex && defaults.ADF <= 1 && defaults.Sheetfed <= 1)
    return "--duplex: the module's feeder scans one side only";
  // Tests whether a quality was given, not its value, so --jpeg 0 is checked like any other.
  if (request.jpegQuality) {
    if (!(defaults.SupportedCompressionType & CWSCANMODE_SUPPORT_JPEG)) return "--jpeg: the module offers no JPEG";
    if (request.mode == CWSCANMODE_BITONAL) return "--jpeg needs --mode grey or colour (JPEG has no line art data)";
  }
  return {};
}

}  // namespace cw4host
