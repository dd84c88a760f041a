/*
 * Drives a PatternPageSource directly, with no scanner model around it. A ScanSetup goes in
 * through Configure, or a PageWindow alone through StartPage, and the page then comes out in
 * pieces until PageDone. ReadBlock describes each piece in a BlockEnd, which tells whether a side,
 * a JPEG interval or a stop point ended it, and the tests check those flags together with the
 * bytes. Raw data is held against the test pattern, JPEG data against the source's own
 * JpegIntervals. The last test uses no source: it fills a ScanSetup from descriptor, table and
 * transfer mode bytes.
 */
#include "sim/scan/PatternPageSource.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

#include "platform/testing/TempRoot.h"
#include "sim/scan/PatternCheck.h"
#include "sim/scan/TestPattern.h"
#include "sim/model/WindowSetup.h"

namespace lmn45::sim {
namespace {

using Bytes = std::vector<BYTE>;

// One read: the bytes it returned, cut to their real count, and what the source said about its
// end.
struct Block {
  Bytes data;
  BlockEnd end;
};

// Reads the page in blocks of `size` bytes until it is done (at most `limit` reads).
std::vector<Block> ReadPage(PatternPageSource& source, size_t size, int limit = 100000) {
  std::vector<Block> blocks;
  // The limit keeps a source that never finishes from hanging the test. A page that is already
  // done gives an empty vector, so callers that use back() need a page with data.
  while (!source.PageDone() && limit-- > 0) {
    Block block;
    block.data.resize(size);
    // The buffer is first sized to the full request so that the source has room to write, then cut
    // to the count it returned.
    block.data.resize(source.ReadBlock(block.data.data(), size, block.end));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// The side and number that each whole line of raw data carries.
std::vector<std::pair<DWORD, DWORD>> LinesOf(const Bytes& data, DWORD bytesPerLine) {
  std::vector<std::pair<DWORD, DWORD>> lines;
  // A partial line at the end is left out: 100 bytes at 30 a line give three lines. The stamp is
  // read from the data itself, so the result shows what really arrived and in which order.
  for (size_t at = 0; at + bytesPerLine <= data.size(); at += bytesPerLine) {
    SheetFace face;
    DWORD number = 0;
    TestPattern::ReadStamp(&data[at], bytesPerLine, face, number);
    lines.emplace_back(face.side, number);
  }
  return lines;
}

ScanSetup RawSetup(ScanColour colour, DWORD bytesPerLine, DWORD lines, bool duplex, SideOrder order) {
  ScanSetup setup;
  setup.colour = colour;
  setup.bytesPerLine = bytesPerLine;
  // Colour takes three bytes a pixel, so 30 bytes make 10 pixels.
  setup.pixelsPerLine = colour == ScanColour::Colour ? bytesPerLine / 3 : bytesPerLine;
  setup.linesPerSide = lines;
  setup.duplex = duplex;
  setup.order = order;
  return setup;
}

// A grey JPEG side of 40 lines of 64 pixels with flat tables.
ScanSetup GreyJpegSetup() {
  ScanSetup setup;
  setup.colour = ScanColour::Grey;
  setup.bytesPerLine = setup.pixelsPerLine = 64;
  setup.linesPerSide = 40;
  setup.jpeg = true;
  std::fill(setup.tables.begin(), setup.tables.end(), 8);
  return setup;
}

class PatternPageSourceTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(PatternPageSourceTest, RawSidesCarryThePatternInEveryOrder) {
  struct Case {
    const char* name;
    ScanSetup setup;
    size_t blockSize;
    std::vector<std::pair<DWORD, DWORD>> firstLines;  // (side, line) of the first lines read
    // Number of reads that report a side's end. The chunk interleave expects 1 although it is
    // duplex: its 200 bytes come in reads of 60, 60, 60 and 20, and both sides finish in the last
    // one.
    size_t sideEnds;
  };
  auto front = [](DWORD l) { return std::make_pair(DWORD(0), l); };
  auto back = [](DWORD l) { return std::make_pair(DWORD(1), l); };
  // With alternate blocks the read size sets the turn: 40 bytes are two lines of 20, so five lines
  // a side come as 2, 2 and 1, front and back in turn.
  const Case cases[] = {
      {"simplex grey", RawSetup(ScanColour::Grey, 40, 3, false, SideOrder::WholeSides), 80,
       {front(0), front(1), front(2)}, 1},
      {"simplex back only", [] {
         auto s = RawSetup(ScanColour::LineArt, 8, 4, false, SideOrder::WholeSides);
         s.backOnly = true;
         return s;
       }(), 16, {back(0), back(1), back(2), back(3)}, 1},
      {"duplex whole sides", RawSetup(ScanColour::Colour, 30, 3, true, SideOrder::WholeSides), 60,
       {front(0), front(1), front(2), back(0), back(1), back(2)}, 2},
      {"duplex alternate blocks", RawSetup(ScanColour::Grey, 20, 5, true, SideOrder::AlternateBlocks), 40,
       {front(0), front(1), back(0), back(1), front(2), front(3), back(2), back(3), front(4), back(4)}, 2},
      {"duplex chunk interleave", [] {
         auto s = RawSetup(ScanColour::Grey, 20, 5, true, SideOrder::ChunkInterleave);
         s.chunkLines = 2;
         return s;
       }(), 60, {front(0), front(1), back(0), back(1), front(2), front(3), back(2), back(3), front(4), back(4)}, 1},
  };
  for (const Case& c : cases) {
    // Each case gets a new source with a single sheet, which is why the feeder must be empty at
    // the end of the case.
    PatternPageSource source(1);
    source.Configure(c.setup);
    source.StartPage(PageWindow{});
    const auto blocks = ReadPage(source, c.blockSize);
    Bytes all;
    size_t sideEnds = 0;
    for (const Block& b : blocks) {
      all.insert(all.end(), b.data.begin(), b.data.end());
      if (b.end.sideEnded) ++sideEnds;
    }
    const auto lines = LinesOf(all, c.setup.bytesPerLine);
    EXPECT_EQ(lines, c.firstLines) << c.name;
    EXPECT_EQ(sideEnds, c.sideEnds) << c.name;
    EXPECT_TRUE(blocks.back().end.sideEnded) << c.name;
    // Every line is the first sheet's line of its side and number, in the setup's colour mode.
    for (size_t i = 0; i < lines.size(); ++i) {
      // Sheets are numbered from 1 in a SheetFace, while SetStop and SetBlankSide count them from
      // 0.
      const SheetFace face{1, lines[i].first, c.setup.colour};
      const Bytes expected = TestPattern::RawLines(face, lines[i].second, 1, c.setup.bytesPerLine);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), all.begin() + i * c.setup.bytesPerLine))
          << c.name << " line " << i;
    }
    EXPECT_FALSE(source.PaperPresent()) << c.name;
  }
}

TEST_F(PatternPageSourceTest, SheetsAndEarlyEnds) {
  PatternPageSource source(2);
  source.Configure(RawSetup(ScanColour::Grey, 10, 8, false, SideOrder::WholeSides));
  // The side is cut to 5 of its 8 lines, and the setting holds for both pages. Reads of 30 bytes
  // then give 3 lines and 2 lines, and extendedInfo2 reports the 5 lines delivered, not the 8
  // configured.
  source.SetDeliveredLines(5);
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(source.PaperPresent());
    source.StartPage(PageWindow{});
    const auto blocks = ReadPage(source, 30);
    ASSERT_EQ(blocks.size(), 2u) << "3 lines, then the 2 left before the early end";
    EXPECT_EQ(blocks[1].data.size(), 20u);
    EXPECT_TRUE(blocks[1].end.sideEnded);
    EXPECT_EQ(blocks[1].end.extendedInfo2, 5u);
  }
  EXPECT_FALSE(source.PaperPresent());
  source.StartPage(PageWindow{});
  EXPECT_TRUE(source.PageDone()) << "an empty feeder starts no page";
  BlockEnd end;
  BYTE byte = 0;
  // With no page started a read returns zero bytes, even though there is room for one.
  EXPECT_EQ(source.ReadBlock(&byte, 1, end), 0u);
}

// A stop point shortens the read that reaches it to end there; the bytes up to it are the
// side's own, and the page goes on only when nobody gives it up.
TEST_F(PatternPageSourceTest, StopPointsEndTheReadThatReachesThem) {
  const struct {
    const char* name;
    SideOrder order;
    bool duplex;
    DWORD side;        // of the stop
    size_t before;     // bytes of the read that stops (a read of 200 from the page's start on)
    size_t readsBefore;
  } cases[] = {
      {"Simplex", SideOrder::WholeSides, false, 0, 50, 0},  // line 5 of 10-byte lines
      {"BackOfWholeSides", SideOrder::WholeSides, true, 1, 50, 1},
      {"ChunkInterleave", SideOrder::ChunkInterleave, true, 0, 100, 0},  // 5 lines of each side
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PatternPageSource source(2);
    source.Configure(RawSetup(ScanColour::Grey, 10, 8, c.duplex, c.order));
    source.SetStop(1, c.side, 5);  // the second sheet
    source.StartPage(PageWindow{});
    // The first sheet is read to its end so that the second one, which carries the stop, is next.
    ASSERT_FALSE(ReadPage(source, 200).empty());
    ASSERT_EQ(source.SheetsFed(), 1u);
    source.StartPage(PageWindow{});
    std::vector<Block> blocks;
    // Runs once more than readsBefore, so the last block is the one that stops. For the back of
    // whole sides, the first read takes the front's 80 bytes and ends there although 200 were
    // asked for; the second stops after 50.
    for (size_t i = 0; i <= c.readsBefore; ++i) {
      Block block;
      block.data.resize(200);
      block.data.resize(source.ReadBlock(block.data.data(), 200, block.end));
      blocks.push_back(std::move(block));
    }
    const Block& stopped = blocks.back();
    EXPECT_TRUE(stopped.end.stopped);
    EXPECT_EQ(stopped.end.side, c.side);
    ASSERT_EQ(stopped.data.size(), c.before);
    // Interleaved data mixes lines of both sides, so it cannot be compared with the pattern of
    // one.
    if (c.order != SideOrder::ChunkInterleave) {
      EXPECT_EQ(FirstLineOffPattern(stopped.data.data(), stopped.data.size(), 10, c.side, 0), -1);
    }
    for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_FALSE(blocks[i].end.stopped);
    // Not given up: the page goes on behind the stop, which does not strike again.
    const auto rest = ReadPage(source, 200);
    ASSERT_FALSE(rest.empty());
    for (const Block& b : rest) EXPECT_FALSE(b.end.stopped);
    EXPECT_TRUE(rest.back().end.sideEnded);
  }
}

TEST_F(PatternPageSourceTest, AStopInAJpegSideFallsAtItsShareOfTheData) {
  ScanSetup setup = GreyJpegSetup();
  PatternPageSource source(1);
  source.Configure(setup);
  source.SetStop(0, 0, 10);  // a quarter of the side
  source.StartPage(PageWindow{});
  BlockEnd end;
  // Far more room than the expected quarter needs, so it is the stop that ends the read and not
  // the buffer.
  Bytes data(1 << 16);
  data.resize(source.ReadBlock(data.data(), data.size(), end));
  ASSERT_EQ(source.JpegIntervals(0).size(), 1u);
  const Bytes& whole = source.JpegIntervals(0)[0];
  EXPECT_TRUE(end.stopped);
  EXPECT_FALSE(end.sideEnded);
  EXPECT_EQ(data.size(), whole.size() / 4);
  EXPECT_EQ(data, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 4)));
  source.AbortPage();
  EXPECT_TRUE(source.PageDone());
  EXPECT_FALSE(source.PaperPresent()) << "the aborted sheet has left the feeder";
}

TEST_F(PatternPageSourceTest, CroppedSidesHaveTheirOwnWidth) {
  PatternPageSource source(1);
  source.Configure(RawSetup(ScanColour::Colour, 30, 4, true, SideOrder::WholeSides));
  // The crop replaces the configured 30 bytes a line for this side only. Front: 24 bytes by 4
  // lines are 96 bytes and 24 / 3 = 8 pixels; back: 18 by 4 are 72 bytes and 6 pixels.
  source.SetCroppedBytesPerLine(0, 24);
  source.SetCroppedBytesPerLine(1, 18);
  EXPECT_EQ(source.BytesPerLineOf(0), 24u);
  EXPECT_EQ(source.BytesPerLineOf(1), 18u);
  source.StartPage(PageWindow{});
  const auto blocks = ReadPage(source, 1000);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].data.size(), 96u);
  EXPECT_EQ(blocks[0].end.extendedInfo1, 8u) << "pixels of the cropped front";
  EXPECT_EQ(blocks[1].data.size(), 72u);
  EXPECT_EQ(blocks[1].end.extendedInfo1, 6u);
  EXPECT_EQ(FirstLineOffPattern(blocks[0].data.data(), 96, 24, 0, 0), -1);
  EXPECT_EQ(FirstLineOffPattern(blocks[1].data.data(), 72, 18, 1, 0), -1);
  EXPECT_EQ(FirstLineOffPattern(blocks[1].data.data(), 72, 24, 1, 0), 0) << "read at the front's width it misframes";
}

TEST_F(PatternPageSourceTest, BlankSidesAreReportedAtTheirEnd) {
  PatternPageSource source(2);
  source.Configure(RawSetup(ScanColour::Grey, 10, 4, true, SideOrder::WholeSides));
  source.SetBlankSide(1, 1);
  std::vector<bool> blank;
  for (int page = 0; page < 2; ++page) {
    source.StartPage(PageWindow{});
    // 40 bytes are exactly one side of 4 lines by 10 bytes. The end is reported with the read that
    // takes the last byte, and two duplex sheets give four entries.
    for (const Block& b : ReadPage(source, 40)) {
      if (b.end.sideEnded) blank.push_back(b.end.blank);
      // The blank flag may appear only together with the end of a side.
      EXPECT_FALSE(!b.end.sideEnded && b.end.blank);
    }
  }
  EXPECT_EQ(blank, (std::vector<bool>{false, false, false, true})) << "the back of the second sheet";
}

TEST_F(PatternPageSourceTest, WindowAloneGivesARawPageOfItsSize) {
  PatternPageSource source(1);
  // No Configure call here: the window supplies 16 bytes a line and 6 lines. Being duplex, it
  // gives each side 3 lines, or 48 bytes.
  source.StartPage(PageWindow{16, 6, true});
  bool sideEnded = false;
  Bytes data(1000);
  EXPECT_EQ(source.Read(data.data(), data.size(), sideEnded), 48u) << "a duplex window's lines are both sides'";
  EXPECT_TRUE(sideEnded);
  EXPECT_EQ(source.Read(data.data(), data.size(), sideEnded), 48u);
  // The second read wrote over the front's data, so the first byte now belongs to the back; in the
  // pattern it carries the side.
  EXPECT_EQ(data[0], 1) << "the back side";
  EXPECT_TRUE(source.PageDone());
}

TEST_F(PatternPageSourceTest, JpegSidesEndAtTheirRestartIntervals) {
  ScanSetup setup = GreyJpegSetup();
  setup.duplex = true;
  setup.order = SideOrder::AlternateIntervals;
  // 64 grey pixels are 8 blocks of 8, so an interval covers 8 lines and 40 lines make five of
  // them.
  setup.restartInterval = 8;  // one MCU row of 8 MCUs: 5 intervals per side
  PatternPageSource source(1);
  source.Configure(setup);
  source.StartPage(PageWindow{});
  // The read size has to exceed the longest interval, or an interval would be split and there
  // would be more than ten blocks.
  const auto blocks = ReadPage(source, 4096);
  ASSERT_EQ(source.JpegIntervals(0).size(), 5u);
  ASSERT_EQ(source.JpegIntervals(1).size(), 5u);
  ASSERT_EQ(blocks.size(), 10u);
  std::vector<Bytes> received[2];
  DWORD lines[2] = {0, 0};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    EXPECT_EQ(b.end.side, DWORD(i % 2)) << "the sides take turns by interval";
    // Exactly one of the two flags is set: the last interval of a side reports the side's end
    // instead of its own.
    EXPECT_NE(b.end.intervalEnded, b.end.sideEnded) << i;
    EXPECT_EQ(b.end.extendedInfo1, 64u);
    received[b.end.side].push_back(b.data);
    // At an interval's end extendedInfo2 counts that interval's lines, at a side's end the lines
    // of the whole side. Adding up only the former gives 4 * 8 = 32, and the last block reports
    // 40.
    if (b.end.intervalEnded) lines[b.end.side] += b.end.extendedInfo2;
    if (b.end.sideEnded) {
      EXPECT_EQ(b.end.extendedInfo2, 40u);
    }
  }
  for (DWORD side = 0; side < 2; ++side) {
    EXPECT_EQ(received[side], source.JpegIntervals(side));
    EXPECT_EQ(lines[side], 32u) << "four intervals of 8 lines before the last";
    for (const Bytes& interval : received[side]) {
      // JPEG puts a zero byte after each 0xFF in entropy data, so 0xFF before anything else would
      // be a marker. Writing i + 1 < size() avoids the wrap that size() - 1 would have on an empty
      // interval.
      for (size_t i = 0; i + 1 < interval.size(); ++i) {
        EXPECT_FALSE(interval[i] == 0xFF && interval[i + 1] != 0x00) << "no marker in entropy data";
      }
    }
  }
  EXPECT_NE(received[0], received[1]) << "the sides differ";
}

TEST_F(PatternPageSourceTest, SmallReadsSplitAnIntervalWithoutEndingIt) {
  ScanSetup setup;
  setup.colour = ScanColour::Colour;
  setup.samplingType = 1;
  setup.bytesPerLine = 96;
  setup.pixelsPerLine = 32;
  setup.linesPerSide = 32;
  setup.jpeg = true;
  std::fill(setup.tables.begin(), setup.tables.end(), 4);
  PatternPageSource source(1);
  source.Configure(setup);
  source.StartPage(PageWindow{});
  const auto blocks = ReadPage(source, 64);
  ASSERT_EQ(source.JpegIntervals(0).size(), 1u);
  const size_t total = source.JpegIntervals(0)[0].size();
  // Rounds up, since the last read may be short: 130 bytes would take (130 + 63) / 64 = 3 reads.
  ASSERT_EQ(blocks.size(), (total + 63) / 64);
  // Running out of buffer is not an end, so both flags stay clear until the interval's last byte
  // is delivered.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_FALSE(blocks[i].end.sideEnded || blocks[i].end.intervalEnded);
  EXPECT_TRUE(blocks.back().end.sideEnded);
}

TEST_F(PatternPageSourceTest, SetupFromWhatTheHostSent) {
  struct Case {
    const char* name;
    BYTE imageComp;
    DWORD bytesPerLine;
    DWORD lines;
    BYTE setCapEx1;
    BYTE compressType;
    BYTE compressArg;
    ScanColour colour;
    // Pixels follow from the colour mode: 7500 bytes of colour are 2500 pixels, 70000 of grey are
    // 70000, and 360 of line art are 360 * 8 = 2880.
    DWORD pixels;
    // Half the window's lines when it is duplex (7008 gives 3504), otherwise all of them.
    DWORD linesPerSide;
    bool jpeg;
    BYTE sampling;
  };
  const Case cases[] = {
      {"colour duplex JPEG", 5, 7500, 7008, 0x10, 1, 2, ScanColour::Colour, 2500, 3504, true, 2},
      {"grey simplex", 2, 70000, 70000, 0x00, 0, 0, ScanColour::Grey, 70000, 70000, false, 4},
      {"line art back only", 0, 360, 3504, 0x08, 0, 0, ScanColour::LineArt, 2880, 3504, false, 4},
  };
  for (const Case& c : cases) {
    Bytes desc(111, 0);
    desc[25] = c.imageComp;
    desc[32] = c.compressType;
    desc[33] = c.compressArg;
    // Bytes per line and lines are each split into a low 16-bit part here and a third, high byte
    // at 59 and 60. The grey case needs it: 70000 is 0x011170, so byte 59 is 0x01 and bytes 45 and
    // 46 are 0x11 and 0x70.
    desc[45] = BYTE(c.bytesPerLine >> 8);
    desc[46] = BYTE(c.bytesPerLine);
    desc[59] = BYTE(c.bytesPerLine >> 16);
    desc[47] = BYTE(c.lines >> 8);
    desc[48] = BYTE(c.lines);
    desc[60] = BYTE(c.lines >> 16);
    desc[57] = c.setCapEx1;
    ScanSetup setup;
    ASSERT_TRUE(ApplyWindowDescriptor(desc.data(), desc.size(), setup)) << c.name;
    EXPECT_EQ(setup.colour, c.colour) << c.name;
    EXPECT_EQ(setup.bytesPerLine, c.bytesPerLine) << c.name;
    EXPECT_EQ(setup.pixelsPerLine, c.pixels) << c.name;
    EXPECT_EQ(setup.linesPerSide, c.linesPerSide) << c.name;
    EXPECT_EQ(setup.jpeg, c.jpeg) << c.name;
    EXPECT_EQ(setup.samplingType, c.sampling) << c.name;
    EXPECT_EQ(setup.backOnly, (c.setCapEx1 & 0x08) != 0) << c.name;
  }
  ScanSetup setup;
  // Byte 60 holds the high part of the line count, so a descriptor of 60 bytes is one short and is
  // refused.
  EXPECT_FALSE(ApplyWindowDescriptor(Bytes(60).data(), 60, setup));

  // Tables are accepted in two forms: 128 bare bytes, or the same behind a four-byte header, 132
  // in all. Rising values from 1 to 128 show that both ends land in place.
  Bytes classic(128);
  std::iota(classic.begin(), classic.end(), BYTE(1));
  ASSERT_TRUE(ApplyQuantizationTables(classic, setup));
  EXPECT_EQ(setup.tables[0], 1);
  EXPECT_EQ(setup.tables[127], 128);
  Bytes framed = {0, 0, 0x64, 0x84};
  // Reversed, so that tables[0] changes from 1 to 128 and proves that the framed bytes replaced
  // the earlier ones with the header left out.
  framed.insert(framed.end(), classic.rbegin(), classic.rend());
  ASSERT_TRUE(ApplyQuantizationTables(framed, setup));
  EXPECT_EQ(setup.tables[0], 128);
  EXPECT_FALSE(ApplyQuantizationTables(Bytes(64), setup));
  // The length of 132 fits the framed form, but the header is all zero, so length alone is not
  // enough. The 64 bytes before it are only half a set.
  EXPECT_FALSE(ApplyQuantizationTables(Bytes(132, 0), setup));

  struct Mode {
    BYTE mode;
    SideOrder order;
    DWORD chunkLines;
    DWORD restartInterval;
  };
  // Modes 0 and 7 get one line a chunk although 24 is passed in; the others keep the 24. Modes 6
  // and 9 also set a restart interval.
  const Mode modes[] = {{0, SideOrder::AlternateBlocks, 1, 0}, {7, SideOrder::AlternateBlocks, 1, 0},
                        {3, SideOrder::ChunkInterleave, 24, 0}, {5, SideOrder::WholeSides, 24, 0},
                        {6, SideOrder::AlternateIntervals, 24, 65535}, {9, SideOrder::AlternateIntervals, 24, 65535}};
  // One setup goes through all modes in turn, so each call has to overwrite the order left by the
  // one before.
  ScanSetup moded;
  for (const Mode& m : modes) {
    ApplyDuplexTransferMode(m.mode, 24, moded);
    EXPECT_EQ(moded.order, m.order) << int(m.mode);
    EXPECT_EQ(moded.chunkLines, m.chunkLines) << int(m.mode);
    EXPECT_EQ(moded.restartInterval, m.restartInterval) << int(m.mode);
  }
}

}  // namespace
}  // namespace lmn45::sim
