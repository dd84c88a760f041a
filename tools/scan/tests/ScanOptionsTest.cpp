// The command line of lmn45scan: good lines and what they choose, bad lines and what they say.
#include "tools/scan/ScanOptions.h"

#include <gtest/gtest.h>

#include "tools/scan/tests/Args.h"


namespace lmn45::tools {
namespace {

using testing::SplitArgs;

// A command line and the options it must give. The optionals keep an option not given apart from a
// given one: duplex is empty without either switch and false after --simplex, and a jpeg of 0 is a
// quality, not an absence. The parser is run once for each row, on fresh options, and each field
// is compared. Zero pages stands for no --pages, as a typed 0 is refused. The last three members
// have defaults so that most rows can leave them out.
struct GoodLine {
  const char* line;
  std::optional<unsigned> resolution;
  std::optional<ColourMode> mode;
  std::optional<bool> duplex;
  std::optional<unsigned> jpeg;
  unsigned pages;
  const char* out;
  Stack stack = Stack::Hal;
  const char* scanner = "";
  bool replace = false;
};

class GoodLines : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLines, ChooseWhatTheySay) {
  const GoodLine& c = GetParam();
  ScanOptions options;
  std::string error;
  // Asserted, since the fields mean nothing after a refused line and would only bury the parser's
  // message.
  ASSERT_EQ(ParseScanOptions(SplitArgs(c.line), options, error), ParseResult::Ok) << error;
  EXPECT_EQ(options.resolution, c.resolution);
  EXPECT_EQ(options.mode, c.mode);
  EXPECT_EQ(options.duplex, c.duplex);
  EXPECT_EQ(options.jpegQuality, c.jpeg);
  EXPECT_EQ(options.pages, c.pages);
  EXPECT_EQ(options.outDir, c.out);
  EXPECT_EQ(options.stack, c.stack);
  EXPECT_EQ(options.scanner, c.scanner);
  EXPECT_EQ(options.replace, c.replace);
}

// The rows cover both ways to give a value, with a space and with =, both spellings of colour and
// grey, and the two ends of the JPEG range, 0 and 100.
INSTANTIATE_TEST_SUITE_P(
    ScanOptions, GoodLines,
    ::testing::Values(
        GoodLine{"", {}, {}, {}, {}, 0, "."},
        GoodLine{"--resolution 300 --mode colour --duplex --out scans", 300u, ColourMode::Colour, true, {}, 0, "scans"},
        GoodLine{"--mode=grey --simplex --jpeg=75 --pages=3", {}, ColourMode::Grey, false, 75u, 3, "."},
        GoodLine{"--mode lineart --pages 1", {}, ColourMode::LineArt, {}, {}, 1, "."},
        GoodLine{"--mode color --jpeg 0", {}, ColourMode::Colour, {}, 0u, 0, "."},
        GoodLine{"--mode gray --jpeg 100", {}, ColourMode::Grey, {}, 100u, 0, "."},
        // The current mode may have JPEG; the driver's settings decide.
        GoodLine{"--jpeg 50 --resolution 600", 600u, {}, {}, 50u, 0, "."},
        // A repeated option takes its last value.
        GoodLine{"--resolution 200 --resolution 400 --duplex --duplex", 400u, {}, true, {}, 0, "."},
        GoodLine{"--stack driver --scanner LMN45SIM0002", {}, {}, {}, {}, 0, ".", Stack::Driver, "LMN45SIM0002"},
        GoodLine{"--stack=hal --scanner=s1", {}, {}, {}, {}, 0, ".", Stack::Hal, "s1"},
        GoodLine{"--out scans --replace", {}, {}, {}, {}, 0, "scans", Stack::Hal, "", true}));

struct BadLine {
  const char* line;
  const char* error;
};

class BadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLines, AreRefusedWithTheirReason) {
  const BadLine& c = GetParam();
  ScanOptions options;
  std::string error;
  EXPECT_EQ(ParseScanOptions(SplitArgs(c.line), options, error), ParseResult::Error);
  // The complete message is compared, so a changed wording has to be changed in the table too.
  EXPECT_EQ(error, c.error);
}

// Text that is no number and a number out of range get different messages. The 20-digit value
// exceeds 64 bits and must still count as out of range, quoted as typed. Signs are refused even
// before valid digits. An option at the end of the line lacks its value, while one with a bare =
// has an empty value, which is a different error.
INSTANTIATE_TEST_SUITE_P(
    ScanOptions, BadLines,
    ::testing::Values(
        BadLine{"--resolution", "--resolution needs a value"},
        BadLine{"--resolution abc", "--resolution needs a whole number of dots per inch, not \"abc\""},
        BadLine{"--resolution 0", "--resolution must be from 1 to 65535 dots per inch, not 0"},
        BadLine{"--resolution 100000", "--resolution must be from 1 to 65535 dots per inch, not 100000"},
        BadLine{"--resolution 99999999999999999999",
                "--resolution must be from 1 to 65535 dots per inch, not 99999999999999999999"},
        BadLine{"--resolution 300dpi", "--resolution needs a whole number of dots per inch, not \"300dpi\""},
        BadLine{"--resolution -300", "--resolution needs a whole number of dots per inch, not \"-300\""},
        BadLine{"--resolution +300", "--resolution needs a whole number of dots per inch, not \"+300\""},
        BadLine{"--mode sepia", "--mode is colour, grey or lineart, not \"sepia\""},
        BadLine{"--mode", "--mode needs a value"},
        BadLine{"--jpeg 101", "--jpeg must be from 0 to 100, not 101"},
        BadLine{"--jpeg= --mode grey", "--jpeg needs a whole number, not \"\""},
        BadLine{"--pages 0", "--pages must be from 1 to 1000000, not 0"},
        BadLine{"--out", "--out needs a value"},
        BadLine{"--out=", "--out needs a folder"},
        BadLine{"--duplex --simplex", "--duplex and --simplex exclude each other"},
        BadLine{"--duplex=yes", "--duplex takes no value"},
        BadLine{"--replace=yes", "--replace takes no value"},
        BadLine{"--mode lineart --jpeg 80", "line art has no JPEG transfer: --jpeg needs --mode colour or grey"},
        BadLine{"--stack", "--stack needs a value"},
        BadLine{"--stack service", "--stack is hal or driver, not \"service\""},
        BadLine{"--scanner=", "--scanner needs a scanner's serial number, not \"\""},
        BadLine{"--scanner a#b", "--scanner needs a scanner's serial number, not \"a#b\""},
        BadLine{"--colour", "unknown option --colour"},
        BadLine{"scan.png", "unexpected argument scan.png"}));

TEST(ScanOptions, HelpWinsOverTheOtherChoicesAndTheUsageNamesEveryOption) {
  ScanOptions options;
  std::string error;
  // Help is the result even though a valid option comes first, so a caller has to handle it apart
  // from Ok and Error.
  EXPECT_EQ(ParseScanOptions(SplitArgs("--duplex --help"), options, error), ParseResult::Help);
  EXPECT_EQ(ParseScanOptions(SplitArgs("-h"), options, error), ParseResult::Help);
  const std::string usage = UsageText();
  // The list is kept by hand: a new option is checked against the usage text only once it is added
  // here.
  for (const char* option : {"--stack", "--scanner", "--resolution", "--mode", "--duplex", "--simplex", "--jpeg",
                             "--pages", "--out", "--replace", "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// The serial is the third part of the path between the # signs, and it must match as a whole. The
// cases that fail are a serial cut at its end, one with a digit too many, one cut at its start,
// and the part before it, which holds the vendor and product ids.
TEST(ScanOptions, ADevicePathNamesTheScannerOfItsSerialWhateverTheCase) {
  const std::wstring path = L"\\\\?\\usb#vid_2f45&pid_0145#LMN45SIM0002#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
  const struct {
    const char* serial;
    bool names;
  } cases[] = {{"LMN45SIM0002", true}, {"lmn45sim0002", true}, {"LMN45SIM000", false}, {"LMN45SIM00022", false},
               {"MN45SIM0002", false}, {"vid_2f45&pid_0145", false}};
  for (const auto& c : cases) EXPECT_EQ(PathHasSerial(path, c.serial), c.names) << c.serial;
  // With only two parts there is no serial, and the last part must not be taken for one.
  EXPECT_FALSE(PathHasSerial(L"\\\\?\\usb#vid_2f45&pid_0145", "vid_2f45&pid_0145")) << "a path without a serial";
}

}  // namespace
}  // namespace lmn45::tools
