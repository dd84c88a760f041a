// The lines of a side through the driver, raw and JPEG, at the resolutions and in the modes a
// user picks: each side has exactly the lines the scanner gave for it, whatever the format, and
// its metadata estimates that many. The window comes from the settings as lmn45scan makes them,
// so that the raw window's line multiple and the JPEG window's own rounding are the driver's.
#include "lld/driver/tests/ScanFixture.h"
#include "platform/base/Utf.h"
#include "tools/scan/SettingsEdit.h"

namespace lmn45::driver::testing {
namespace {

class SideLinesTest : public ScanFixture {
 protected:
  // Sets the settings of a one-page scan with these choices.
  void Choose(unsigned resolution, tools::ColourMode mode, bool duplex, bool jpeg) {
    CallResult current = Call(handle, ZELLLD_CC_GET_CURRENT);
    CallResult supported = Call(handle, ZELLLD_CC_GET_SUPPORTED);
    ASSERT_TRUE(current.ok && supported.ok);
    tools::ScanOptions options;
    options.resolution = resolution;
    options.mode = mode;
    options.duplex = duplex;
    if (jpeg) options.jpegQuality = 80;
    options.pages = 1;
    std::wstring settings;
    std::string error;
    ASSERT_TRUE(tools::BuildScanSettings(current.out, supported.out, options, settings, error)) << error;
    CallResult set = Call(handle, ZELLLD_CC_SET_CURRENT, settings.c_str());
    ASSERT_TRUE(set.code() == 0 || set.code() == 0x800C) << ::testing::PrintToString(set.result);
  }
};

TEST_F(SideLinesTest, EachSideHasTheLinesTheScannerGaveRawAndJpeg) {
  struct Case {
    unsigned resolution;
    tools::ColourMode mode;
    bool duplex;
    // Lines per side of the window: the raw window is a whole multiple of 16 lines a side, the
    // JPEG window of 8.
    DWORD rawLines;
    DWORD jpegLines;
  };
  const Case kCases[] = {
      {150, tools::ColourMode::Grey, false, 1760, 1752},   {150, tools::ColourMode::Colour, true, 1760, 1752},
      {200, tools::ColourMode::Grey, true, 2336, 2336},    {300, tools::ColourMode::Colour, false, 3504, 3504},
      {300, tools::ColourMode::Grey, true, 3504, 3504},
  };
  for (const Case& c : kCases) {
    for (const bool jpeg : {false, true}) {
      SCOPED_TRACE(std::to_string(c.resolution) + " dpi, " + (c.mode == tools::ColourMode::Colour ? "colour" : "grey") +
                   (c.duplex ? " duplex" : " simplex") + (jpeg ? ", JPEG" : ", raw"));
      StartSession(1);
      // The pages' transfers are large; no test here looks at them.
      device->SetTranscriptLimit(0, 0);
      Choose(c.resolution, c.mode, c.duplex, jpeg);
      const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 0x40000);
      ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
      ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
      const sim::ScanSetup& given = source->Pages().Setup();
      EXPECT_EQ(given.linesPerSide, jpeg ? c.jpegLines : c.rawLines);
      EXPECT_EQ(given.duplex, c.duplex);
      EXPECT_EQ(given.jpeg, jpeg);
      for (const std::wstring side : {L"Front", L"Back"}) {
        if (side == L"Back" && !c.duplex) continue;
        SCOPED_TRACE(platform::ToUtf8(side));
        std::vector<BYTE> data;
        DWORD estimate = 0;
        for (const Block& b : blocks) {
          if (b.Side() != side) continue;
          data.insert(data.end(), b.data.begin(), b.data.end());
          estimate = b.Number(L"EstimateLength");
        }
        DWORD lines = 0;
        if (jpeg) {
          const sim::DecodedImage image = sim::DecodeJpeg(data.data(), data.size());
          ASSERT_TRUE(image.ok);
          EXPECT_EQ(image.warnings, 0);
          lines = image.height;
        } else {
          ASSERT_NE(given.bytesPerLine, 0u);
          EXPECT_EQ(data.size() % given.bytesPerLine, 0u);
          lines = DWORD(data.size() / given.bytesPerLine);
        }
        EXPECT_EQ(lines, given.linesPerSide);
        EXPECT_EQ(estimate, given.linesPerSide);
      }
      Close(handle);
    }
  }
}

}  // namespace
}  // namespace lmn45::driver::testing
