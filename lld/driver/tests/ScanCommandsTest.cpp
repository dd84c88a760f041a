// The commands of a job as the scanner receives them: a new job, the next page, the job's end,
// over the inquiry's abilities and the JPEG, duplex and page settings.
#include "lld/driver/tests/ScanFixture.h"
#include "lld/settings/SettingsGlobals.h"

namespace lmn45::driver::testing {
namespace {

using Names = std::vector<std::string>;

Names Join(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ScanCommandsTest : public ScanFixture {};

TEST_F(ScanCommandsTest, CommandsOfAJobByAbilitiesAndSettings) {
  const Names gamma = {"SEND GAMMA", "SEND GAMMA", "SEND GAMMA"};
  const Names truncation = {"SEND TRUNC_TAIL", "SEND TRUNC_HEAD"};
  // The media check after the last sheet finds no paper and asks the scanner why.
  const Names pageEndNoPaper = {"RELEASE 0", "MEDIA_CHECK", "TEST_UNIT_READY"};
  const Names pageEndPaper = {"RELEASE 0", "MEDIA_CHECK"};
  struct Case {
    const char* name;
    BYTE abilityEx1, abilityEx3, abilityEx5, abilityEx6;
    BYTE ipBlock;
    bool jpeg, duplex;
    DWORD sheets;
    BYTE pagesPerJob;
    Names expected;
  };
  const Case kCases[] = {
      {"every ability, single page", 0x00, 0x10, 0x04, 0x06, 1, false, false, 1, 1,
       Join({{"TEST_UNIT_READY", "MEDIA_CHECK", "READ LAMP", "RESERVE 2", "SEND IP", "SET_WINDOW", "READ DUPLEX_MODE",
              "READ CALIBRATION", "SEND MATRIX"},
             gamma, truncation,
             {"SEND MATRIX", "READ BACKGROUND", "READ BACKGROUND", "RESERVE 0"},
             pageEndNoPaper, {"RELEASE 2"}})},
      {"no matrix, truncation or image-processing block", 0x00, 0x00, 0x00, 0x06, 0, false, false, 1, 1,
       Join({{"TEST_UNIT_READY", "MEDIA_CHECK", "READ LAMP", "RESERVE 2", "SET_WINDOW", "READ DUPLEX_MODE",
              "READ CALIBRATION"},
             gamma, {"READ BACKGROUND", "READ BACKGROUND", "RESERVE 0"}, pageEndNoPaper, {"RELEASE 2"}})},
      // The two lines of the background are image reads between RESERVE 0 and RELEASE 0.
      {"background measured before the window", 0x00, 0x10, 0x04, 0x04, 1, false, false, 1, 1,
       Join({{"TEST_UNIT_READY", "MEDIA_CHECK", "READ LAMP", "RESERVE 2", "SEND IP",
              "SET_WINDOW", "READ CALIBRATION", "SEND MATRIX"},
             gamma, {"RESERVE 0", "RELEASE 0",
                     "SET_WINDOW", "READ DUPLEX_MODE", "READ CALIBRATION", "SEND MATRIX"},
             gamma, truncation, {"SEND MATRIX", "RESERVE 0"}, pageEndNoPaper, {"RELEASE 2"}})},
      {"JPEG duplex", 0x00, 0x10, 0x04, 0x06, 1, true, true, 1, 1,
       Join({{"TEST_UNIT_READY", "MEDIA_CHECK", "READ LAMP", "RESERVE 2", "SEND IP", "SET_WINDOW", "SEND QTABLES",
              "READ DUPLEX_MODE", "READ CALIBRATION", "SEND MATRIX"},
             gamma, truncation,
             {"SEND MATRIX", "READ BACKGROUND", "READ BACKGROUND", "RESERVE 0"},
             pageEndNoPaper, {"RELEASE 2"}})},
      {"two pages, the window sent again", 0x00, 0x10, 0x04, 0x06, 1, false, false, 2, 0,
       Join({{"TEST_UNIT_READY", "MEDIA_CHECK", "READ LAMP", "RESERVE 2", "SEND IP", "SET_WINDOW", "READ DUPLEX_MODE",
              "READ CALIBRATION", "SEND MATRIX"},
             gamma, truncation,
             {"SEND MATRIX", "READ BACKGROUND", "READ BACKGROUND", "RESERVE 0"},
             pageEndPaper,
             {"TEST_UNIT_READY", "MEDIA_CHECK", "SET_WINDOW", "READ DUPLEX_MODE", "READ CALIBRATION", "SEND MATRIX",
              "RESERVE 0"},
             pageEndNoPaper,
             {"TEST_UNIT_READY", "MEDIA_CHECK", "TEST_UNIT_READY", "RELEASE 2"}})},
      {"two pages, the window kept", 0x02, 0x10, 0x04, 0x06, 1, false, false, 2, 0,
       Join({{"TEST_UNIT_READY", "MEDIA_CHECK", "READ LAMP", "RESERVE 2", "SEND IP", "SET_WINDOW", "READ DUPLEX_MODE",
              "READ CALIBRATION", "SEND MATRIX"},
             gamma, truncation,
             {"SEND MATRIX", "READ BACKGROUND", "READ BACKGROUND", "RESERVE 0"},
             pageEndPaper,
             {"TEST_UNIT_READY", "MEDIA_CHECK", "READ CALIBRATION", "SEND MATRIX", "RESERVE 0"},
             pageEndNoPaper,
             {"TEST_UNIT_READY", "MEDIA_CHECK", "TEST_UNIT_READY", "RELEASE 2"}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(c.sheets);
    // The abilities as the process's copy of the inquiry gives them to the scan path.
    g_AvisionInq.AbilityEx1 = c.abilityEx1;
    g_AvisionInq.AbilityEx3 = c.abilityEx3;
    g_AvisionInq.AbilityEx5 = c.abilityEx5;
    g_AvisionInq.AbilityEx6 = c.abilityEx6;
    std::memset(g_AvisionInq.ExtDword160, 0, sizeof g_AvisionInq.ExtDword160);
    g_AvisionInq.ExtDword160[0] = c.ipBlock;
    WindowShape shape;
    shape.imageComp = c.jpeg ? 5 : 0;
    shape.bytesPerLine = c.jpeg ? 960 : 360;
    shape.lines = c.jpeg ? 320 : 704;
    shape.duplex = c.duplex;
    shape.jpeg = c.jpeg;
    shape.pagesPerJob = c.pagesPerJob;
    Shape(shape);
    device->ClearTranscript();
    const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 0x20000);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    EXPECT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    EXPECT_EQ(CommandNamesWithoutImageReads(), c.expected) << ::testing::PrintToString(CommandNamesWithoutImageReads());
    Close(handle);
  }
}

// SET WINDOW carries byte 36 as 0 whatever the settings' length detection, and a JPEG window
// goes with quality 128 after the tables of its quality.
TEST_F(ScanCommandsTest, WindowAsSent) {
  struct Case {
    const char* name;
    BYTE quality;
    bool lengthDetectionOff;
    BYTE firstLuminance;  // the first luminance entry sent
  };
  const Case kCases[] = {
      {"quality 87: the fixed tables", 87, false, 4},
      {"quality 50: the base tables", 50, true, 16},
      {"quality 24: scale 208", 24, false, 33},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(1);
    WindowShape shape;
    shape.imageComp = 5;
    shape.bytesPerLine = 960;
    shape.lines = 160;
    shape.jpeg = true;
    shape.quality = c.quality;
    shape.lengthDetectionOff = c.lengthDetectionOff;
    Shape(shape);
    ASSERT_TRUE(ReadOnce(8192).ok);
    auto window = model->LastSent(0xE4, sim::kAnyDataType);
    ASSERT_TRUE(window.has_value());
    ASSERT_GE(window->size(), 48u);
    EXPECT_EQ((*window)[47], 128);
    auto tables = model->LastSent(0xAA, 0x8B);
    ASSERT_TRUE(tables.has_value());
    ASSERT_GE(tables->size(), 4u + 128u);
    EXPECT_EQ((*tables)[4], c.firstLuminance);
    // The window in use keeps the settings' values.
    EXPECT_EQ(Window().JPEGQuality, c.quality);
    EXPECT_EQ(Window().Reserved2[0], c.lengthDetectionOff ? 1 : 0);
    Close(handle);
  }
}

}  // namespace
}  // namespace lmn45::driver::testing

namespace lmn45::driver::testing {
namespace {

// The background measurement reads one line of each side at the scanner's full width into a
// buffer that must hold both; a smaller buffer is refused before any command.
TEST_F(ScanCommandsTest, BackgroundMeasurementBufferSize) {
  StartSession(1);
  Shape({});
  // Line art at 300 dpi over 2550/300 inch: 2544 pixels, 318 bytes per line.
  const DWORD line = 318;
  struct Case {
    const char* name;
    DWORD size;
    DWORD code;
    size_t commands;
  };
  const Case kCases[] = {{"both lines", 2 * line, 0, 1}, {"one byte short", 2 * line - 1, LLD_ERR_WRONG_PARAMETER, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buffer(c.size, 0);
    DWORD size = c.size;
    device->ClearTranscript();
    EXPECT_EQ(Lld()->ReadBackground(buffer.data(), &size), c.code);
    EXPECT_EQ(CountCommand("SET_WINDOW"), c.commands);
    EXPECT_EQ(CountCommand("READ IMAGE"), 2 * c.commands);
    EXPECT_EQ(CountCommand("RELEASE 0"), c.commands);
    if (c.code == 0) {
      for (BYTE b : buffer) ASSERT_EQ(b, sim::ModelPageSource::kBackgroundLevel);
    }
  }
}

}  // namespace
}  // namespace lmn45::driver::testing
