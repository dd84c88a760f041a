// The scan path's less common ways through a job: a first sheet that reaches the scanner turned
// over, the second source of the settings (a flatbed beside the feeder, or a second window for
// the feeder's following pages), and raw duplex sides sent in restart intervals.
#include <algorithm>

#include "lld/driver/tests/ScanFixture.h"
#include "lld/settings/SettingsGlobals.h"

namespace lmn45::driver::testing {
namespace {

// Reaches the settings' source names, which the settings object keeps to itself.
struct SourceIds : CScannerSettings_AV {
  static std::wstring* Of(CScannerSettings_AV& settings) {
    std::wstring(CZELScannerSettingsBase::*ids)[2] = &SourceIds::m_strDocumentSourceID;
    return settings.*ids;
  }
};

// One page of a job: its blocks up to and including the page's last block.
struct Page {
  std::vector<Block> blocks;
  DWORD lines = 0;  // lines delivered, from the blocks' documents
  DWORD firstTailTruncation = 0;
};

class ScanPathsTest : public ScanFixture {
 protected:
  // The media check answers this status byte until changed, whatever the feeder holds.
  void AnswerMediaCheck(BYTE status) { model->SetRawResponse(0xE8, sim::kAnyDataType, {0, 0, 2, 5, status}); }

  // The abilities that send the window at every page and measure the background before the
  // window, so that the measured window's values are kept.
  static void MeasureBackgroundBeforeTheWindow() {
    g_AvisionInq.AbilityEx1 = 0x00;
    g_AvisionInq.AbilityEx3 = 0x10;
    g_AvisionInq.AbilityEx5 = 0x04;
    g_AvisionInq.AbilityEx6 = 0x04;
  }

  // The page's blocks; the tail truncation sent last is taken after its first `single`
  // blocks (read one by one), before the page's end prepares the next page.
  Page ReadPage(size_t capacity, size_t single = 0) {
    Page page;
    while (page.blocks.size() < single) {
      page.blocks.push_back(ReadOnce(capacity));
      const Block& b = page.blocks.back();
      if (!b.ok || b.boundary >= ZELLLD_BOUNDARY_END_OF_PAGE) break;
    }
    page.firstTailTruncation = SentTailTruncation();
    if (page.blocks.empty() || (page.blocks.back().ok && page.blocks.back().boundary < ZELLLD_BOUNDARY_END_OF_PAGE)) {
      std::vector<Block> rest = ReadUntil(ZELLLD_BOUNDARY_END_OF_PAGE, capacity);
      page.blocks.insert(page.blocks.end(), rest.begin(), rest.end());
    }
    for (const Block& b : page.blocks) page.lines += b.ok ? b.Number(L"NumberOfLines") : 0;
    return page;
  }

  CScannerSettings_AV& Settings() { return *Lld()->m_pSettings; }

  // Gives the settings a second source: the window in use with these lines and feeder bit.
  void AddAlternateSource(bool adfAndFlatbed, DWORD lines, BYTE adf, BYTE pagesPerJob) {
    CScannerSettings_AV& settings = Settings();
    const AvisionWindowDesc main = *settings.GetWindowDescription();
    settings.m_bHasAlternateSource = true;
    settings.m_bADFAndFlatbed = adfAndFlatbed;
    settings.m_bUseAlternateSource = true;
    AvisionWindowDesc& alternate = *settings.GetWindowDescription();
    alternate = main;
    alternate.LineNum = WORD(lines);
    alternate.HiByteLineNum = BYTE(lines >> 16);
    alternate.ADF = adf;
    alternate.PagesPerJob = pagesPerJob;
    settings.m_bUseAlternateSource = false;
    // The documents of the second source's blocks describe the one source of the settings.
    SourceIds::Of(settings)[1] = SourceIds::Of(settings)[0];
    settings.m_ulTruncLenTail[0] = 11;
    settings.m_ulTruncLenTail[1] = 22;
  }

  // The tail truncation length that the scanner received last.
  DWORD SentTailTruncation() const {
    auto sent = model->LastSent(0xAA, 0x95);
    if (!sent.has_value() || sent->size() < 8) return 0xFFFFFFFFu;
    return DWORD((*sent)[6]) << 8 | (*sent)[7];
  }

  // The command names from the first of `name` on; empty when it was not sent.
  std::vector<std::string> From(const std::string& name) const {
    const std::vector<std::string> names = CommandNamesWithoutImageReads();
    auto at = std::find(names.begin(), names.end(), name);
    return std::vector<std::string>(at, names.end());
  }
};

// A line-art window of 600 lines for jobs that run until the feeder is empty.
WindowShape ContinuousShape(bool duplex) {
  WindowShape shape;
  shape.lines = duplex ? 1200 : 600;
  shape.duplex = duplex;
  shape.pagesPerJob = 0;
  return shape;
}

// A sheet that reaches the scanner turned over (media status 0x20 in the 0x30 bits) is scanned
// from its other side as a single page; when the second sheet's window differs from the one the
// background was measured for, the scanner is reset and released and the page is prepared as a
// new job's first page.
TEST_F(ScanPathsTest, TurnedOverFirstSheetAndTheSecondSheetsWindow) {
  struct Case {
    const char* name;
    BYTE status;
    bool duplex;
    bool continuous;  // the window's continuous bit (0x80 of SetCapEx1)
    bool firstBackOnly;
    bool restarted;
    DWORD frontFrom;  // the scanner side whose lines the first page's front is made of
  };
  const Case kCases[] = {
      {"turned over, front-only window: the first page is the back", 0x21, false, false, true, true, 1},
      {"turned over, duplex window: the second sheet keeps the window", 0x21, true, false, false, false, 1},
      {"turned over, continuous duplex window: the kept window has no continuous bit", 0x21, true, true, false, true,
       1},
      {"not turned over", 0x01, false, false, false, false, 0},
      {"other media bits (0x30)", 0x31, false, false, false, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(2);
    MeasureBackgroundBeforeTheWindow();
    Shape(ContinuousShape(c.duplex));
    if (c.continuous) Window().SetCapEx1 |= 0x80;
    else Window().SetCapEx1 &= BYTE(~0x80);
    AnswerMediaCheck(c.status);

    // The window of the first page.
    Block first = ReadOnce(0x20000);
    ASSERT_TRUE(first.ok) << ::testing::PrintToString(first.meta);
    const sim::ScanSetup firstSetup = model->CurrentSetup();
    EXPECT_EQ(firstSetup.backOnly, c.firstBackOnly);
    EXPECT_EQ(firstSetup.duplex, c.duplex);
    // The first page's last block also prepares the second page.
    device->ClearTranscript();
    Page page1 = ReadPage(0x20000);
    ASSERT_TRUE(page1.blocks.back().ok) << ::testing::PrintToString(page1.blocks.back().meta);
    ASSERT_EQ(page1.blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_PAGE);
    // Each side of the first page whole, its last block included, from one side of the scanner.
    page1.blocks.insert(page1.blocks.begin(), first);
    for (DWORD side = 0; side < (c.duplex ? 2u : 1u); ++side) {
      SCOPED_TRACE(side);
      std::vector<BYTE> data;
      for (const Block& b : page1.blocks) {
        if (b.Side() == (side == 0 ? L"Front" : L"Back")) data.insert(data.end(), b.data.begin(), b.data.end());
      }
      ASSERT_EQ(data.size(), 600u * 360u);
      EXPECT_EQ(sim::FirstLineOffPattern(data.data(), data.size(), 360, side == 0 ? c.frontFrom : 1 - c.frontFrom, 0),
                -1);
    }
    const std::vector<std::string> pageEnd = From("RELEASE 0");
    const std::vector<std::string> restart = From("RESET");
    if (c.restarted) {
      ASSERT_GE(restart.size(), 3u) << ::testing::PrintToString(pageEnd);
      EXPECT_EQ(restart[1], "RELEASE 0");
      EXPECT_EQ(restart[2], "RELEASE 2");
      // As at a job's start: the background measured again, then the window, the gamma
      // tables and the truncation lengths.
      EXPECT_EQ(std::count(restart.begin(), restart.end(), "SET_WINDOW"), 2);
      EXPECT_EQ(std::count(restart.begin(), restart.end(), "SEND GAMMA"), 6);
      EXPECT_EQ(std::count(restart.begin(), restart.end(), "SEND TRUNC_TAIL"), 1);
    } else {
      EXPECT_TRUE(restart.empty()) << ::testing::PrintToString(pageEnd);
      EXPECT_EQ(std::count(pageEnd.begin(), pageEnd.end(), "SET_WINDOW"), 1) << ::testing::PrintToString(pageEnd);
      EXPECT_EQ(std::count(pageEnd.begin(), pageEnd.end(), "SEND GAMMA"), 0);
    }
    // The second sheet goes with the settings' window, and the job ends with the feeder.
    EXPECT_FALSE(model->CurrentSetup().backOnly);
    EXPECT_EQ(model->CurrentSetup().duplex, c.duplex);
    AnswerMediaCheck(0x00);
    Page page2 = ReadPage(0x20000);
    ASSERT_TRUE(page2.blocks.back().ok) << ::testing::PrintToString(page2.blocks.back().meta);
    EXPECT_EQ(page2.blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    EXPECT_EQ(page2.lines, c.duplex ? 1200u : 600u);
    for (const Block& b : page2.blocks) {
      const DWORD side = b.Side() == L"Back" ? 1 : 0;
      EXPECT_EQ(sim::FirstLineOffPattern(b.data.data(), b.data.size(), 360, side, b.Number(L"LineOffset")), -1);
    }
    EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
    Close(handle);
  }
}

// The second source of the settings: with a flatbed beside the feeder it is taken when the
// feeder is empty at the job's start; with a second feeder window it is taken at the start of a
// job whose sheet is not turned over, and after a turned-over first page for the pages after it.
TEST_F(ScanPathsTest, AlternateSource) {
  constexpr DWORD kMainLines = 600;
  constexpr DWORD kAlternateLines = 400;
  struct Case {
    const char* name;
    bool adfAndFlatbed;
    BYTE status;
    BYTE alternateAdf;
    BYTE alternatePagesPerJob;
    DWORD code;  // of the job's first read
    std::vector<DWORD> pageLines;
  };
  const Case kCases[] = {
      {"flatbed, feeder empty: one flatbed page", true, 0x00, 0x00, 1, 0, {kAlternateLines}},
      {"flatbed, paper in the feeder: the feeder's window", true, 0x01, 0x80, 0, 0, {kMainLines, kMainLines}},
      {"second feeder window from the first page", false, 0x01, 0x80, 0, 0, {kAlternateLines, kAlternateLines}},
      {"turned-over first page, then the second window", false, 0x21, 0x80, 0, 0, {kMainLines, kAlternateLines}},
      {"second feeder window, feeder empty", false, 0x00, 0x80, 0, LLD_ERR_NO_DOCUMENT, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(2);
    MeasureBackgroundBeforeTheWindow();
    Shape(ContinuousShape(false));
    AddAlternateSource(c.adfAndFlatbed, kAlternateLines, c.alternateAdf, c.alternatePagesPerJob);
    AnswerMediaCheck(c.status);
    if (c.code != 0) {
      Block b = ReadOnce(0x20000);
      EXPECT_FALSE(b.ok);
      EXPECT_EQ(b.code, c.code);
      EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
      EXPECT_FALSE(Settings().m_bUseAlternateSource);
      Close(handle);
      continue;
    }
    std::vector<DWORD> lines;
    for (size_t page = 0; page < c.pageLines.size(); ++page) {
      SCOPED_TRACE(page);
      if (page + 1 == c.pageLines.size()) AnswerMediaCheck(0x00);  // the last sheet
      Page p = ReadPage(0x20000, page == 0 ? 1 : 0);
      if (page == 0) {
        // The truncation lengths of the source the job started with.
        EXPECT_EQ(p.firstTailTruncation, c.pageLines[0] == kAlternateLines ? 22u : 11u);
      }
      ASSERT_TRUE(p.blocks.back().ok) << ::testing::PrintToString(p.blocks.back().meta);
      EXPECT_EQ(p.blocks.back().boundary,
                page + 1 == c.pageLines.size() ? ZELLLD_BOUNDARY_END_OF_JOB : ZELLLD_BOUNDARY_END_OF_PAGE);
      lines.push_back(p.lines);
    }
    EXPECT_EQ(lines, c.pageLines);
    EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
    Close(handle);
  }
}

// Raw duplex data in restart intervals: without interval ends each side comes whole, the side
// switches at its end only, and no block is cut to the other side's last block. A side that
// ends early with length detection off is completed with background before the other side.
TEST_F(ScanPathsTest, RawDuplexSidesInRestartIntervals) {
  using Lines = std::vector<DWORD>;
  struct Case {
    const char* name;
    DWORD frontLines;  // lines the scanner sends of each side
    DWORD backLines;
    Lines frontBlocks;  // lines of each side's blocks, fill blocks included
    Lines backBlocks;
  };
  const Case kCases[] = {
      {"whole sides", 240, 240, {50, 50, 50, 50, 40}, {50, 50, 50, 50, 40}},
      {"front ended early", 100, 240, {50, 50, 50, 50, 40}, {50, 50, 50, 50, 40}},
      {"back ended early", 240, 130, {50, 50, 50, 50, 40}, {50, 50, 30, 50, 50, 10}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(1, 6);
    source->Pages().SetSideLines(0, 0, c.frontLines);
    source->Pages().SetSideLines(0, 1, c.backLines);
    WindowShape shape;
    shape.imageComp = 2;
    shape.bytesPerLine = 200;
    shape.lines = 480;  // 240 per side
    shape.duplex = true;
    shape.lengthDetectionOff = true;
    Shape(shape);
    const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 10000);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    // The front's blocks in a row ending with boundary 2, then the back's.
    std::vector<std::wstring> sides;
    std::vector<DWORD> boundaries;
    Lines lines[2];
    for (const Block& b : blocks) {
      sides.push_back(b.Side());
      boundaries.push_back(b.boundary);
      lines[b.Side() == L"Back" ? 1 : 0].push_back(DWORD(b.data.size() / 200));
    }
    EXPECT_EQ(lines[0], c.frontBlocks);
    EXPECT_EQ(lines[1], c.backBlocks);
    const size_t frontBlocks = c.frontBlocks.size();
    ASSERT_EQ(blocks.size(), frontBlocks + c.backBlocks.size()) << ::testing::PrintToString(sides);
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(sides[i], i < frontBlocks ? L"Front" : L"Back") << i;
      const DWORD expected = i + 1 == frontBlocks ? ZELLLD_BOUNDARY_END_OF_SIDE
                             : i + 1 == blocks.size() ? ZELLLD_BOUNDARY_END_OF_JOB
                                                      : ZELLLD_BOUNDARY_DATA;
      EXPECT_EQ(boundaries[i], expected) << i;
    }
    const DWORD sent[2] = {c.frontLines, c.backLines};
    for (DWORD side = 0; side < 2; ++side) {
      std::vector<BYTE> data;
      for (const Block& b : blocks) {
        if (b.Side() == (side == 0 ? L"Front" : L"Back")) data.insert(data.end(), b.data.begin(), b.data.end());
      }
      ASSERT_EQ(data.size(), 240u * 200u) << side;
      EXPECT_EQ(sim::FirstLineOffPattern(data.data(), sent[side] * 200u, 200, side, 0), -1) << side;
      for (size_t i = sent[side] * 200u; i < data.size(); ++i) {
        ASSERT_EQ(data[i], sim::ModelPageSource::kBackgroundLevel) << side << " " << i;
      }
    }
    Close(handle);
  }
}

}  // namespace
}  // namespace lmn45::driver::testing
