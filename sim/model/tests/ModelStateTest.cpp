// The state file: what reads, and every way a file can be refused (the line and the fault
// named, the state left as it was, the file never written over); a save follows no link that
// another user planted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/testing/PlantedLinks.h"
#include "platform/testing/TempRoot.h"
#include "sim/model/ScannerModel.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace lmn45::sim {
namespace {

// Takes whatever the model queues.
class NullPort : public ISimDevicePort {
 public:
  // What the model answers is dropped, and the queue always looks empty: these tests judge the
  // model by its state file and not by its replies.
  void QueueBulkIn(const BYTE*, size_t) override {}
  void SendEvent(const BYTE*, size_t) override {}
  size_t QueuedBulkInBytes() const override { return 0; }
};

// The text with line `index` (0-based) replaced.
std::string WithLine(const std::string& text, size_t index, const std::string& line) {
  // Copies line by line and puts a line end behind each. The text must end in a line end, as the
  // valid file does, because the search for the next one moves the loop on. An index past the last
  // line changes nothing.
  std::string out;
  size_t at = 0;
  for (size_t i = 0; at < text.size(); ++i) {
    const size_t end = text.find('\n', at);
    out += i == index ? line : text.substr(at, end - at);
    out += '\n';
    at = end + 1;
  }
  return out;
}

// The value of line `index` (0-based) of the text.
std::string ValueOf(const std::string& text, size_t index) {
  // Steps over `index` line ends, then takes what lies between the first space and the end of that
  // line: "flash de" gives "de". The line must have a space.
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) at = text.find('\n', at) + 1;
  const size_t space = text.find(' ', at);
  return text.substr(space + 1, text.find('\n', at) - space - 1);
}

// Gives each test a fresh state file with all four kinds of entry filled, and keeps its text in
// `valid`, from which the tests make their variants.
class ModelStateTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, so `root` stands before DefaultStatePath
  // runs for `path`, although only `path` is listed here.
  ModelStateTest() : path(DefaultStatePath(L"STATE01")) {
    ModelPersistentState state;
    state.nvm.powerOffTime = 300;
    state.lcdLanguage = 0x0407;
    std::array<BYTE, 260> record{};
    record[0] = 0x0F;
    record[1] = 0xA1;  // id 4001
    record[2] = 1;
    record[7] = 'T';
    // The key repeats the id in the record's first two bytes, high byte first: 0x0F * 256 + 0xA1 =
    // 4001. LoadState refuses a record filed under another id.
    state.lcdRecords[4001] = record;
    state.flash = {0xDE, 0xAD};
    // EXPECT and not ASSERT: the ASSERT macros return from the function, which GoogleTest cannot
    // do in a constructor.
    EXPECT_TRUE(SaveState(path, state));
    valid = Contents();
  }
  // Reads the raw bytes afresh at each call, so a comparison sees what is on disk now. A file that
  // cannot be opened gives an empty string.
  std::string Contents() const {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the next line reads it.
  void Write(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  testing::TempRoot root;
  std::string path;
  std::string valid;  // nvm, lcd.language, lcd.4001, flash
};

TEST_F(ModelStateTest, AWrittenFileReadsBackWithBlankLinesAllowed) {
  ModelPersistentState state;
  // Starts out non-empty to show that a successful load clears it.
  std::string problem = "unchanged";
  ASSERT_EQ(LoadState(path, state, problem), StateLoad::Loaded) << problem;
  EXPECT_EQ(problem, "");
  EXPECT_EQ(state.nvm.powerOffTime, 300);
  EXPECT_EQ(state.lcdLanguage, 0x0407u);
  ASSERT_EQ(state.lcdRecords.count(4001), 1u);
  EXPECT_EQ(state.lcdRecords.at(4001)[7], 'T');
  EXPECT_EQ(state.flash, (std::vector<BYTE>{0xDE, 0xAD}));

  // The valid text already ends in a line end, so this adds one empty line in front and one
  // behind.
  Write("\n" + valid + "\n");
  ModelPersistentState again;
  EXPECT_EQ(LoadState(path, again, problem), StateLoad::Loaded) << problem;
  EXPECT_EQ(again.flash, state.flash);

  // An absent file is an outcome of its own, not a refusal, and it too leaves the caller's state
  // alone.
  std::filesystem::remove(path);
  ModelPersistentState untouched;
  untouched.lcdLanguage = 7;
  EXPECT_EQ(LoadState(path, untouched, problem), StateLoad::Missing);
  EXPECT_EQ(untouched.lcdLanguage, 7u);
}

// One way to spoil the file. `text` is a plain function pointer, which the lambdas convert to
// because they capture nothing. `line` counts from 1, as the message does, and `what` need only be
// a part of the message.
struct RefusedCase {
  const char* name;
  std::string (*text)(const std::string& valid);  // from the valid file
  int line;
  const char* what;
};

class RefusedFileTest : public ModelStateTest, public ::testing::WithParamInterface<RefusedCase> {};

const RefusedCase kRefused[] = {
    {"Empty", [](const std::string&) { return std::string(); }, 1, "the file is empty"},
    {"OnlyBlankLines", [](const std::string&) { return std::string("\n \n"); }, 1, "the file is empty"},
    {"CutInALine", [](const std::string& v) { return v.substr(0, v.size() - 3); },
     4, "cut short (it has no line end)"},
    {"CutAtALineEnd",
     [](const std::string& v) { return v.substr(0, v.rfind("flash")); }, 4,
     "ends without its flash line"},
    {"LanguageNotANumber", [](const std::string& v) { return WithLine(v, 1, "lcd.language zz000407"); }, 2,
     "lcd.language: \"zz000407\" is not 8 hexadecimal digits"},
    {"LanguageDash", [](const std::string& v) { return WithLine(v, 1, "lcd.language -"); }, 2,
     "is not 8 hexadecimal digits"},
    {"LanguageTooLong", [](const std::string& v) { return WithLine(v, 1, "lcd.language 100000407"); }, 2,
     "is not 8 hexadecimal digits"},
    {"LcdIdOutOfRange", [](const std::string& v) { return WithLine(v, 2, "lcd.70000 " + ValueOf(v, 2)); }, 3,
     "lcd.70000: the LCD text id is not a number from 0 to 65535"},
    {"LcdIdNotANumber", [](const std::string& v) { return WithLine(v, 2, "lcd.4x01 " + ValueOf(v, 2)); }, 3,
     "the LCD text id is not a number"},
    {"LcdIdSpelledTwoWays", [](const std::string& v) { return WithLine(v, 2, "lcd.04001 " + ValueOf(v, 2)); }, 3,
     "the LCD text id is not a number"},
    {"LcdRecordOfAnotherId", [](const std::string& v) { return WithLine(v, 2, "lcd.4002 " + ValueOf(v, 2)); }, 3,
     "lcd.4002: the record is the one of LCD text 4001"},
    {"LcdRecordShort",
     [](const std::string& v) { return WithLine(v, 2, "lcd.4001 " + ValueOf(v, 2).substr(0, 518)); }, 3,
     "lcd.4001: 259 bytes, 260 expected"},
    {"NvmShort", [](const std::string& v) { return WithLine(v, 0, "nvm " + ValueOf(v, 0).substr(2)); }, 1,
     "nvm: 127 bytes, 128 expected"},
    {"NvmNotHexadecimal", [](const std::string& v) { return WithLine(v, 0, "nvm +f" + ValueOf(v, 0).substr(2)); },
     1, "nvm: the value is not hexadecimal"},
    {"FlashOddDigits", [](const std::string& v) { return WithLine(v, 3, "flash dea"); }, 4,
     "flash: the value is not hexadecimal"},
    {"KeyWithoutValue", [](const std::string& v) { return WithLine(v, 3, "flash"); }, 4,
     "flash: the line has no value"},
    {"ThreeFields", [](const std::string& v) { return WithLine(v, 3, "flash de ad"); }, 4,
     "more than a key and a value"},
    {"SecondNvm", [](const std::string& v) { return v + "nvm " + ValueOf(v, 0) + "\n"; }, 5,
     "nvm: a second time (first on line 1)"},
    {"UnknownEntry", [](const std::string& v) { return WithLine(v, 1, "colour 01"); }, 2,
     "\"colour\" is no entry of the state file"},
    {"Garbled", [](const std::string&) { return std::string("\x01\xff\xfe garbage\n", 13); }, 1,
     "\"\\x01\\xff\\xfe\" is no entry of the state file"},
};

// Checks each spoiled file twice: through LoadState alone, then through a model built on it, which
// must report the same problem and leave the file alone.
TEST_P(RefusedFileTest, IsRefusedWithItsLineAndFaultAndNeverWritten) {
  const RefusedCase& c = GetParam();
  const std::string text = c.text(valid);
  Write(text);

  ModelPersistentState state;
  state.lcdLanguage = 7;
  std::string problem;
  EXPECT_EQ(LoadState(path, state, problem), StateLoad::Refused);
  EXPECT_THAT(problem, StartsWith("state file " + path + ", line " + std::to_string(c.line) + ": "));
  EXPECT_THAT(problem, HasSubstr(c.what));
  EXPECT_EQ(state.lcdLanguage, 7u) << "left as it was";
  EXPECT_TRUE(state.lcdRecords.empty());

  {
    // Declared before the model so that it outlives it; the model holds only a pointer to it.
    NullPort port;
    ScannerModel model(path);
    model.Attach(&port);
    EXPECT_EQ(model.StateProblem(), problem);
    // A SEND of the power-off time writes the state of a model whose file read.
    std::vector<BYTE> block = {0xAA, 0, 0, 0x01, 0x06, 0, 0, 0, 0, 0, 6, 0};
    // The model starts in the New framing, so the 12-byte block goes out as a control request, and
    // the six data bytes follow on the bulk pipe.
    model.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block);
    const BYTE data[6] = {0, 0, 0, 6, 0x01, 0x2C};
    model.OnBulkOut(data, sizeof data);
    // Asking outright must fail as well, so the caller learns that nothing was kept.
    EXPECT_FALSE(model.Save());
  }
  // Compared after the model is gone, so a write during its destruction would be caught too.
  EXPECT_EQ(Contents(), text) << "the refused file is left as it is";
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(StateFile, RefusedFileTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the refused files: the same SEND to a model whose file loaded must change
// that file, without a call of Save.
TEST_F(ModelStateTest, AFileThatReadsIsWrittenBySends) {
  NullPort port;
  {
    ScannerModel model(path);
    model.Attach(&port);
    EXPECT_EQ(model.StateProblem(), "");
    std::vector<BYTE> block = {0xAA, 0, 0, 0x01, 0x06, 0, 0, 0, 0, 0, 6, 0};
    model.OnControl(UsbSetupPacket{0x40, 4, 0, 0, 12}, block);
    // The time is in the last two bytes, high byte first: 0x012D is 301. It must differ from the
    // fixture's 300, or the file would not change.
    const BYTE data[6] = {0, 0, 0, 6, 0x01, 0x2D};
    model.OnBulkOut(data, sizeof data);
  }
  EXPECT_NE(Contents(), valid);
  ModelPersistentState state;
  std::string problem;
  ASSERT_EQ(LoadState(path, state, problem), StateLoad::Loaded) << problem;
  EXPECT_EQ(state.nvm.powerOffTime, 301);
  // The whole state is written again, so entries that the SEND did not touch must survive.
  EXPECT_EQ(state.lcdRecords.count(4001), 1u);
}

TEST_F(ModelStateTest, TheFeedersCountersAreKeptInTheFile) {
  {
    ScannerModel model(path);
    ASSERT_EQ(model.StateProblem(), "");
    // Two duplex sheets against one simplex sheet, so that swapped counters would show.
    for (FeederEvent event : {FeederEvent::SimplexSheet, FeederEvent::DuplexSheet, FeederEvent::DuplexSheet,
                              FeederEvent::Jam, FeederEvent::Multifeed}) {
      model.CountFeederEvent(event);
    }
  }
  // A second model reads the file after the first is destroyed, so the counts can only come from
  // disk.
  ScannerModel again(path);
  const ModelNVM fresh;
  const ModelNVM& kept = again.State().nvm;
  // Both kinds of sheet wear the pad and the roller, 1 + 2 = 3; the jam and the multifeed add
  // nothing. The fixture leaves the counters at their defaults, hence the comparison with a fresh
  // ModelNVM.
  EXPECT_EQ(kept.padScanCount, fresh.padScanCount + 3);
  EXPECT_EQ(kept.rollerCount, fresh.rollerCount + 3);
  EXPECT_EQ(kept.adfSingleModeScanCount, fresh.adfSingleModeScanCount + 1);
  EXPECT_EQ(kept.adfDuplexModeScanCount, fresh.adfDuplexModeScanCount + 2);
  EXPECT_EQ(kept.jamCount, fresh.jamCount + 1);
  EXPECT_EQ(kept.multifeedCount, fresh.multifeedCount + 1);
}

TEST_F(ModelStateTest, AFolderInThePlaceOfTheFileIsRefused) {
  // The fixture's file has to go first, since a folder cannot be made where a file stands.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  ModelPersistentState state;
  std::string problem;
  EXPECT_EQ(LoadState(path, state, problem), StateLoad::Refused);
  // No line is named here, unlike in the other refusals, because nothing was read.
  EXPECT_EQ(problem, "state file " + path + ": it is not a regular file");
}

// The state is saved into a folder another user may write (nobody's, 01777), where nobody put a
// link to a file only root may use at the name an older save wrote through: the link is not
// followed, the root-only file is as it was, and the state is saved whole, root's.
TEST(ModelStateLinks, ASaveFollowsNoLinkAnotherUserPlanted) {
  // Changing to another user's ownership and checking for root's both need root, so other runs
  // skip the test instead of failing.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root's simulator and another user";
  testing::TempRoot root;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  const std::string folder = root.Path() + "/shared";
  ASSERT_TRUE(lmn45::testing::MakeFolderOfNobody(folder));
  lmn45::testing::RootOnly secret(root.Path() + "/secret", lmn45::testing::RootOnly::File);
  const std::string path = folder + "/LINKED01.state";
  // The link sits at the state path with ".new" added, not at the state path itself.
  ASSERT_TRUE(lmn45::testing::PlantLinkAsNobody(path + ".new", secret.Path()));
  ModelPersistentState state;
  state.lcdLanguage = 0x0407;
  EXPECT_TRUE(SaveState(path, state));
  EXPECT_EQ(secret.Changes(), "");
  struct stat link {}, saved {};
  // lstat looks at the link itself, where stat would report its target. The link must still be
  // there: the save neither followed nor replaced it.
  ASSERT_EQ(lstat((path + ".new").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(lstat(path.c_str(), &saved), 0);
  // The mode holds the file type as well, so this one comparison demands a regular file, not a
  // link, with exactly 0644.
  EXPECT_EQ(saved.st_mode, S_IFREG | 0644u);
  EXPECT_EQ(saved.st_uid, 0u);
  ModelPersistentState loaded;
  std::string problem;
  // Reading it back shows that the content is complete, which mode and owner alone would not.
  ASSERT_EQ(LoadState(path, loaded, problem), StateLoad::Loaded) << problem;
  EXPECT_EQ(loaded.lcdLanguage, 0x0407u);
}

}  // namespace
}  // namespace lmn45::sim
