// Block reads of whole jobs against the simulated scanner: block sizes and boundaries, the
// buffer-too-small answer, every duplex transfer mode, framed JPEG sides and the background fill.
#include <algorithm>
#include <memory>
#include <numeric>

#include "lld/driver/tests/ScanFixture.h"

namespace lmn45::driver::testing {
namespace {

class ScanReadTest : public ScanFixture {};

// The simulator's pages, with one image transfer of the job cut short: the `cut`-th read of
// more than a few lines moves at most `limit` bytes (a short transfer with good status).
class ShortTransferSource : public sim::IScanPageSource {
 public:
  ShortTransferSource(std::unique_ptr<sim::ModelPageSource> source, unsigned cut, size_t limit)
      : m_source(std::move(source)), m_cut(cut), m_limit(limit) {}

  void Configure(const sim::ScanSetup& setup) override { m_source->Configure(setup); }
  size_t ReadBlock(BYTE* out, size_t max, sim::BlockEnd& end) override {
    if (max > 4 * 1024 && ++m_reads == m_cut) max = std::min(max, m_limit);
    return m_source->ReadBlock(out, max, end);
  }
  bool PaperPresent() const override { return m_source->PaperPresent(); }
  DWORD BytesPerLineOf(DWORD side) const override { return m_source->BytesPerLineOf(side); }
  void StartPage(const sim::PageWindow& window) override { m_source->StartPage(window); }
  size_t Read(BYTE* out, size_t max, bool& sideEnded) override { return m_source->Read(out, max, sideEnded); }
  bool PageDone() const override { return m_source->PageDone(); }

 private:
  std::unique_ptr<sim::ModelPageSource> m_source;
  unsigned m_cut;
  size_t m_limit;
  unsigned m_reads = 0;
};

// The side's bytes of a job's blocks, in order.
std::vector<BYTE> SideData(const std::vector<Block>& blocks, const std::wstring& side) {
  std::vector<BYTE> data;
  for (const Block& b : blocks)
    if (b.ok && b.Side() == side) data.insert(data.end(), b.data.begin(), b.data.end());
  return data;
}

TEST_F(ScanReadTest, LineArtPageInBlocksOf352LinesAndTheBufferTooSmallAnswer) {
  StartSession(1);
  Shape({});
  std::vector<Block> blocks;
  blocks.push_back(ReadOnce(0x20000));
  ASSERT_TRUE(blocks[0].ok) << ::testing::PrintToString(blocks[0].meta);
  // 364 lines fit the buffer; this model reads whole multiples of 16 lines.
  EXPECT_EQ(blocks[0].data.size(), 126720u);
  EXPECT_EQ(blocks[0].boundary, ZELLLD_BOUNDARY_DATA);
  EXPECT_EQ(blocks[0].Number(L"NumberOfLines"), 352u);
  EXPECT_EQ(blocks[0].Number(L"LineOffset"), 0u);

  // A buffer smaller than the side's last block: nothing is read and the job goes on.
  device->ClearTranscript();
  Block small = ReadOnce(100000);
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.code, LLD_ERR_READ_BUFFER_TOO_SMALL);
  EXPECT_EQ(small.boundary, ZELLLD_BOUNDARY_DATA);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_TRANSFERRING);

  std::vector<Block> rest = ReadUntil(ZELLLD_BOUNDARY_END_OF_SIDE, 0x20000);
  blocks.insert(blocks.end(), rest.begin(), rest.end());
  ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
  EXPECT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);  // single-page mode
  ASSERT_EQ(blocks.size(), 10u);
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].data.size(), 126720u) << i;
    EXPECT_EQ(blocks[i].boundary, ZELLLD_BOUNDARY_DATA) << i;
    EXPECT_EQ(blocks[i].Number(L"LineOffset"), 352u * i) << i;
  }
  EXPECT_EQ(blocks.back().data.size(), 336u * 360u);
  EXPECT_EQ(blocks.back().Number(L"Length"), 3504u);
  const std::vector<BYTE> page = SideData(blocks, L"Front");
  ASSERT_EQ(page.size(), 3504u * 360u);
  EXPECT_EQ(sim::FirstLineOffPattern(page.data(), page.size(), 360, 0, 0), -1);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
}

TEST_F(ScanReadTest, PagesOfAJobEndWithTheNextPagePreparedAndTheJobEndsWithTheFeeder) {
  StartSession(3);
  WindowShape shape;
  shape.lines = 600;
  shape.pagesPerJob = 0;
  Shape(shape);
  std::vector<DWORD> boundaries;
  std::vector<DWORD> pages;
  for (const Block& b : ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 0x20000)) {
    ASSERT_TRUE(b.ok) << ::testing::PrintToString(b.meta);
    boundaries.push_back(b.boundary);
    pages.push_back(b.Number(L"Page"));
    EXPECT_EQ(sim::FirstLineOffPattern(b.data.data(), b.data.size(), 360, 0, b.Number(L"LineOffset")), -1);
  }
  // 600 lines: 352, then 248 lowered to whole multiples of 16 lines, 240 and 8.
  EXPECT_EQ(boundaries, (std::vector<DWORD>{1, 1, 3, 1, 1, 3, 1, 1, 6}));
  EXPECT_EQ(pages, (std::vector<DWORD>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
  // The next Read starts a new job, which finds the feeder empty.
  Block next = ReadOnce(0x20000);
  EXPECT_FALSE(next.ok);
  EXPECT_EQ(next.code, LLD_ERR_NO_DOCUMENT);
  EXPECT_EQ(next.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
}

TEST_F(ScanReadTest, BufferSmallerThanALine) {
  StartSession(1);
  Shape({});
  Block b = ReadOnce(359);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.code, LLD_ERR_INVALID_PARAMETER);
  EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
}

// Every duplex transfer mode of raw data: each side's lines reach the host whole and in order,
// the front side's end is boundary 2 (side-wise modes) and the page's end boundary 6.
TEST_F(ScanReadTest, EveryDuplexTransferModeFramesBothSides) {
  struct Case {
    const char* name;
    BYTE mode;
    WORD chunkLines;
    bool interleaved;
  };
  const Case kCases[] = {
      {"alternate blocks", 0, 0, false},
      {"alternate blocks (7)", 7, 0, false},
      {"whole sides", 5, 0, false},
      {"chunk interleave", 3, 8, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(1, c.mode, c.chunkLines);
    WindowShape shape;
    shape.imageComp = 2;
    shape.bytesPerLine = 200;
    shape.lines = 480;  // 240 per side
    shape.duplex = true;
    Shape(shape);
    const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 10000);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    size_t sideEnds = 0;
    for (const Block& b : blocks) sideEnds += b.boundary == ZELLLD_BOUNDARY_END_OF_SIDE ? 1 : 0;
    if (c.interleaved) {
      EXPECT_EQ(sideEnds, 0u);
      std::vector<BYTE> both = SideData(blocks, L"Both");
      ASSERT_EQ(both.size(), 480u * 200u);
      // Chunks of 8 lines of each side in turn.
      for (DWORD chunk = 0; chunk < 60; ++chunk) {
        const DWORD side = chunk % 2;
        const DWORD line = chunk / 2 * 8;
        EXPECT_EQ(sim::FirstLineOffPattern(both.data() + chunk * 8 * 200, 8 * 200, 200, side, line), -1) << chunk;
      }
    } else {
      EXPECT_EQ(sideEnds, 1u);
      for (DWORD side = 0; side < 2; ++side) {
        const std::vector<BYTE> data = SideData(blocks, side == 0 ? L"Front" : L"Back");
        ASSERT_EQ(data.size(), 240u * 200u) << side;
        EXPECT_EQ(sim::FirstLineOffPattern(data.data(), data.size(), 200, side, 0), -1) << side;
      }
    }
    Close(handle);
  }
}

// Every page of a duplex job starts with its front, whatever side ended the page before, in
// every transfer mode, with sides of equal length and with a shorter front or back; each side
// of each page reads back as the scanner sent it.
TEST_F(ScanReadTest, EveryPageOfADuplexJobStartsWithItsFront) {
  struct Case {
    const char* name;
    BYTE mode;
    DWORD shortSide;   // 2: both sides whole
    DWORD shortLines;  // the lines of the shorter side on every sheet
  };
  const Case kCases[] = {
      {"alternate blocks", 0, 2, 0},          {"alternate blocks, short front", 0, 0, 100},
      {"alternate blocks, short back", 0, 1, 100}, {"alternate blocks (7), short back", 7, 1, 130},
      {"whole sides", 5, 2, 0},               {"whole sides, short front", 5, 0, 90},
      {"whole sides, short back", 5, 1, 90},
  };
  constexpr DWORD kSheets = 3;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(kSheets, c.mode);
    for (DWORD sheet = 0; sheet < kSheets && c.shortSide < 2; ++sheet) {
      source->Pages().SetSideLines(sheet, c.shortSide, c.shortLines);
    }
    WindowShape shape;
    shape.imageComp = 2;
    shape.bytesPerLine = 200;
    shape.lines = 480;  // 240 per side
    shape.duplex = true;
    shape.pagesPerJob = 0;
    Shape(shape);
    std::vector<Block> page;
    DWORD pages = 0;
    for (size_t reads = 0; reads < 200; ++reads) {
      page.push_back(ReadOnce(3000));
      const Block& b = page.back();
      ASSERT_TRUE(b.ok) << ::testing::PrintToString(b.meta);
      if (b.boundary != ZELLLD_BOUNDARY_END_OF_PAGE && b.boundary != ZELLLD_BOUNDARY_END_OF_JOB) continue;
      SCOPED_TRACE("page " + std::to_string(pages));
      EXPECT_EQ(page.front().Side(), L"Front");
      for (DWORD side = 0; side < 2; ++side) {
        const std::vector<BYTE> data = SideData(page, side == 0 ? L"Front" : L"Back");
        const DWORD lines = side == c.shortSide ? c.shortLines : 240;
        EXPECT_EQ(data.size(), lines * 200u) << side;
        EXPECT_EQ(sim::FirstLineOffPattern(data.data(), data.size(), 200, side, 0), -1) << side;
      }
      page.clear();
      ++pages;
      if (b.boundary == ZELLLD_BOUNDARY_END_OF_JOB) break;
    }
    EXPECT_EQ(pages, kSheets);
    Close(handle);
  }
}

// Each framed JPEG side decodes to the simulator's page: the header is the side's first block,
// its frame carries the side's own height, and the offsets count the header and markers.
TEST_F(ScanReadTest, FramedJpegSidesDecodeToThePage) {
  struct Case {
    const char* name;
    BYTE imageComp;
    BYTE samplingType;
    bool duplex;
    BYTE mode;
    DWORD headerLength;
  };
  const Case kCases[] = {
      {"colour 4:1:1 simplex", 5, 1, false, 5, 623},
      {"colour 4:2:2 duplex whole sides", 5, 2, true, 5, 623},
      {"colour 4:4:4 duplex alternate blocks", 5, 3, true, 0, 623},
      {"grey duplex alternate intervals", 2, 4, true, 6, 334},
      {"colour duplex alternate intervals", 5, 1, true, 6, 629},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartSession(1, c.mode);
    WindowShape shape;
    shape.imageComp = c.imageComp;
    const DWORD pixels = 320;
    const DWORD sideLines = 160;
    shape.bytesPerLine = c.imageComp > 2 ? pixels * 3 : pixels;
    shape.lines = c.duplex ? 2 * sideLines : sideLines;
    shape.duplex = c.duplex;
    shape.jpeg = true;
    shape.samplingType = c.samplingType;
    Shape(shape);
    const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 8192);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].data.size(), c.headerLength);
    EXPECT_EQ(blocks[0].boundary, ZELLLD_BOUNDARY_DATA);
    EXPECT_EQ(blocks[0].Number(L"ByteOffset"), 0u);
    for (DWORD side = 0; side < (c.duplex ? 2u : 1u); ++side) {
      const std::wstring name = side == 0 ? L"Front" : L"Back";
      DWORD offset = 0;
      for (const Block& b : blocks) {
        if (b.Side() != name) continue;
        EXPECT_EQ(b.Number(L"ByteOffset"), offset);
        offset += DWORD(b.data.size());
      }
      const std::vector<BYTE> stream = SideData(blocks, name);
      ASSERT_GT(stream.size(), c.headerLength);
      EXPECT_EQ(offset, stream.size());
      // The side's last block: its size counts the header, the markers and the end of image.
      for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
        if (b->Side() != name) continue;
        EXPECT_EQ(b->Number(L"ImageSize"), stream.size());
        EXPECT_EQ(b->Number(L"Length"), sideLines);
        break;
      }
      sim::DecodedImage image = sim::DecodeJpeg(stream.data(), stream.size());
      ASSERT_TRUE(image.ok) << side;
      EXPECT_EQ(image.warnings, 0) << side;
      EXPECT_EQ(image.width, pixels);
      EXPECT_EQ(image.height, sideLines);
      const int difference = sim::PatternDifference(image, side, pixels, sideLines);
      EXPECT_GE(difference, 0);
      EXPECT_LE(difference, 24) << side;
    }
    Close(handle);
  }
}

// Length detection off: a side the scanner ends after 2000 of 3504 lines is completed with
// blocks of the measured background, and the page ends when 3504 lines were delivered.
TEST_F(ScanReadTest, EarlyEndIsFilledWithBackground) {
  StartSession(1);
  source->Pages().SetDeliveredLines(2000);
  WindowShape shape;
  shape.imageComp = 2;
  shape.lengthDetectionOff = true;
  Shape(shape);
  const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_SIDE, 0x20000);
  ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
  EXPECT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  const std::vector<BYTE> page = SideData(blocks, L"Front");
  ASSERT_EQ(page.size(), 3504u * 360u);
  EXPECT_EQ(sim::FirstLineOffPattern(page.data(), 2000u * 360u, 360, 0, 0), -1);
  for (size_t i = 2000u * 360u; i < page.size(); ++i) {
    ASSERT_EQ(page[i], sim::ModelPageSource::kBackgroundLevel) << i;
  }
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].boundary, ZELLLD_BOUNDARY_DATA) << i;
  EXPECT_EQ(blocks.back().Number(L"Length"), 3504u);
  EXPECT_EQ(blocks.back().Number(L"ImageSize"), 3504u * 360u);
}

// A transfer that ends inside a line loses no byte: the part of the line starts the side's next
// block, every block carries whole lines, and each side reads back as the scanner sent it.
TEST_F(ScanReadTest, AShortTransferEndingInsideALineKeepsEveryByte) {
  struct Case {
    const char* name;
    BYTE duplexMode;
    bool duplex;
    unsigned cut;  // which transfer is cut short
    size_t limit;  // the bytes it moves
  };
  const Case kCases[] = {
      {"simplex, first transfer", 5, false, 1, 300 * 2000 + 77},
      {"simplex, later transfer", 5, false, 3, 300 * 50 + 1},
      {"simplex, less than a line", 5, false, 2, 299},
      {"duplex whole sides, back side", 5, true, 4, 300 * 10 + 150},
      {"duplex alternate blocks, front side", 0, true, 3, 300 * 7 + 299},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto pages = std::make_unique<sim::ModelPageSource>(*model, 1);
    source = pages.get();
    model->SetPageSource(std::make_unique<ShortTransferSource>(std::move(pages), c.cut, c.limit));
    model->SetDuplexTransferMode(c.duplexMode, 0);
    handle = Open();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(Lock(handle, 0).ok);
    WindowShape shape;
    shape.imageComp = 2;
    shape.bytesPerLine = 300;
    shape.lines = c.duplex ? 2 * 700 : 700;
    shape.duplex = c.duplex;
    Shape(shape);
    const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 0x20000);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    for (DWORD side = 0; side < (c.duplex ? 2u : 1u); ++side) {
      const std::wstring name = side == 0 ? L"Front" : L"Back";
      const std::vector<BYTE> data = SideData(blocks, name);
      EXPECT_EQ(data.size(), 700u * 300u) << side;
      EXPECT_EQ(sim::FirstLineOffPattern(data.data(), data.size(), 300, side, 0), -1) << side;
      DWORD lines = 0;
      for (const Block& b : blocks) {
        if (b.Side() != name) continue;
        EXPECT_EQ(b.data.size() % 300, 0u);
        EXPECT_EQ(b.Number(L"LineOffset"), lines);
        EXPECT_EQ(b.Number(L"NumberOfLines") * 300, b.data.size());
        lines += DWORD(b.data.size() / 300);
      }
    }
    EXPECT_EQ(blocks.back().Number(L"ImageSize"), 700u * 300u);
    Close(handle);
  }
}

// A side the scanner finds blank ends there and says so in its last block's document.
TEST_F(ScanReadTest, BlankSideEndsTheSideWithTheBlankMark) {
  StartSession(1, 5);
  source->Pages().SetBlankSide(0, 1);
  WindowShape shape;
  shape.imageComp = 2;
  shape.bytesPerLine = 200;
  shape.lines = 480;
  shape.duplex = true;
  Shape(shape);
  const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 10000);
  ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
  EXPECT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_EQ(blocks.back().Side(), L"Back");
  EXPECT_NE(blocks.back().meta.find(L"<PageWasBlank"), std::wstring::npos);
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].meta.find(L"PageWasBlank"), std::wstring::npos);
}

// Two sides cropped to widths of their own, read in alternating blocks: each side is framed by
// its own width.
TEST_F(ScanReadTest, CroppedSidesKeepTheirOwnWidths) {
  StartSession(1, 0);
  source->Pages().SetCroppedBytesPerLine(0, 180);
  source->Pages().SetCroppedBytesPerLine(1, 120);
  WindowShape shape;
  shape.imageComp = 2;
  shape.bytesPerLine = 200;
  shape.lines = 480;
  shape.duplex = true;
  shape.cropMode = 3;
  Shape(shape);
  const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_JOB, 10000);
  ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
  ASSERT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  const DWORD widths[2] = {180, 120};
  for (DWORD side = 0; side < 2; ++side) {
    const std::vector<BYTE> data = SideData(blocks, side == 0 ? L"Front" : L"Back");
    ASSERT_EQ(data.size(), 240u * widths[side]) << side;
    EXPECT_EQ(sim::FirstLineOffPattern(data.data(), data.size(), widths[side], side, 0), -1) << side;
    for (const Block& b : blocks) {
      if (b.Side() == (side == 0 ? L"Front" : L"Back")) {
        EXPECT_EQ(b.Number(L"BytesPerLine"), widths[side]);
      }
    }
  }
}

}  // namespace
}  // namespace lmn45::driver::testing
