// Image reads of the simulated scanner as the driver's command object decodes them: the end
// sense of a side, of a restart interval and of a blank side in both framings, the cropped width
// in ASByte, and the duplex transfer mode that the model reports matching the order in which the
// sides arrive.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/scan/ModelPageSource.h"
#include "sim/scan/tests/CommandObjectFixture.h"

namespace lmn45::sim {
namespace {

using Bytes = std::vector<BYTE>;

// One block a scripted source delivers: its bytes and what they end.
struct ScriptedBlock {
  DWORD bytes;
  BlockEnd end;
};

// A scan page source that answers each read with the next block of its script.
class ScriptedSource : public IScanPageSource {
 public:
  explicit ScriptedSource(std::deque<ScriptedBlock> script) : m_script(std::move(script)) {}
  void Configure(const ScanSetup& setup) override { configured.push_back(setup); }
  size_t ReadBlock(BYTE* out, size_t max, BlockEnd& end) override {
    end = BlockEnd{};
    if (m_script.empty()) return 0;
    const ScriptedBlock block = m_script.front();
    m_script.pop_front();
    const size_t count = std::min<size_t>(max, block.bytes);
    for (size_t i = 0; i < count; ++i) out[i] = BYTE(i * 7 + block.end.side);
    end = block.end;
    return count;
  }
  bool PaperPresent() const override { return true; }
  DWORD BytesPerLineOf(DWORD side) const override { return side == 0 ? 96 : 88; }
  void StartPage(const PageWindow&) override {}
  size_t Read(BYTE*, size_t, bool& sideEnded) override {
    sideEnded = false;
    return 0;
  }
  bool PageDone() const override { return m_script.empty(); }

  std::vector<ScanSetup> configured;

 private:
  std::deque<ScriptedBlock> m_script;
};

using ScanSenseTest = testing::CommandObjectFixture;

struct EndCase {
  const char* name;
  bool newFraming;
  ScriptedBlock block;
  DWORD requested;
  // What the command object makes of it.
  bool result;
  DWORD delivered;
  BYTE end, second;
  DWORD sense1, sense2;
  DWORD lastError;  // checked for failures only
};

BlockEnd Ends(bool side, bool interval, bool blank, DWORD which, DWORD ext1, DWORD ext2) {
  BlockEnd end;
  end.sideEnded = side;
  end.intervalEnded = interval;
  end.blank = blank;
  end.side = which;
  end.extendedInfo1 = ext1;
  end.extendedInfo2 = ext2;
  return end;
}

class ImageEndTest : public ScanSenseTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ImageEndTest, TheCommandObjectDecodesWhatTheReadEnded) {
  const EndCase& c = GetParam();
  UseFraming(c.newFraming);
  auto source = std::make_unique<ScriptedSource>(std::deque<ScriptedBlock>{c.block});
  model->SetPageSource(std::move(source));
  ASSERT_TRUE(SetWindow(96, 100, false));
  const ReadResult r = Read(c.requested);
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.delivered, c.delivered);
  EXPECT_EQ(r.end, c.end);
  EXPECT_EQ(r.second, c.second);
  EXPECT_EQ(r.sense1, c.sense1);
  EXPECT_EQ(r.sense2, c.sense2);
  if (!c.result) {
    EXPECT_EQ(r.lastError, c.lastError);
  }
  // The bytes that arrived are the source's, none lost or added.
  ASSERT_EQ(r.data.size(), c.delivered);
  for (size_t i = 0; i < r.data.size(); ++i) ASSERT_EQ(r.data[i], BYTE(i * 7 + c.block.end.side)) << i;
}

constexpr DWORD kUntouched = 0xEEEEEEEE;

INSTANTIATE_TEST_SUITE_P(
    Ends, ImageEndTest,
    ::testing::Values(
        EndCase{"NothingEndsNew", true, {4096, Ends(false, false, false, 0, 0, 0)}, 4096,
                true, 4096, 0, 0, kUntouched, kUntouched, 0},
        EndCase{"SideEndNew", true, {1000, Ends(true, false, false, 0, 2550, 3300)}, 65536,
                true, 1000, 1, 0, 2550, 3300, 0},
        EndCase{"SideEndClassic", false, {1000, Ends(true, false, false, 1, 2550, 3300)}, 65536,
                true, 1000, 1, 0, 2550, 3300, 0},
        EndCase{"SideEndWithNoBytesLeft", true, {0, Ends(true, false, false, 0, 48, 64)}, 4096,
                true, 0, 1, 0, 48, 64, 0},
        EndCase{"IntervalEndNew", true, {4032, Ends(false, true, false, 1, 2480, 0x12345)}, 8192,
                true, 4032, 0, 1, 2480, 0x12345, 0},
        EndCase{"IntervalEndClassic", false, {4032, Ends(false, true, false, 0, 2480, 16)}, 8190,
                true, 4032, 0, 1, 2480, 16, 0},
        EndCase{"SideEndWinsOverItsLastInterval", true, {64, Ends(true, true, false, 0, 48, 64)}, 4096,
                true, 64, 1, 0, 48, 64, 0},
        EndCase{"BlankSideNew", true, {960, Ends(true, false, true, 0, 96, 10)}, 65536,
                false, 960, 1, 0, 96, 10, 68},
        EndCase{"BlankSideClassic", false, {960, Ends(true, false, true, 1, 96, 10)}, 65536,
                false, 960, 1, 0, 96, 10, 68}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanSenseTest, RequestSenseAfterAGoodReadGivesTheCroppedWidthOfThatSide) {
  auto source = std::make_unique<ScriptedSource>(std::deque<ScriptedBlock>{
      {96, Ends(false, false, false, 0, 0, 0)}, {88, Ends(false, false, false, 1, 0, 0)}});
  model->SetPageSource(std::move(source));
  ASSERT_TRUE(SetWindow(120, 100, true));
  for (DWORD side = 0; side < 2; ++side) {
    ASSERT_TRUE(Read(side == 0 ? 96 : 88).result);
    AvisionSenseData sense{};
    ASSERT_TRUE(scanner.RequestSenseNew(&sense, true));
    const DWORD asByte = sense.ASByte;  // a packed field: compared by value
    EXPECT_EQ(sense.SenseKey, 0);
    EXPECT_EQ(asByte, side == 0 ? 96u : 88u) << side;
  }
}

TEST_F(ScanSenseTest, TheSourceIsConfiguredFromTheWindowTablesAndTheReportedMode) {
  auto source = std::make_unique<ScriptedSource>(std::deque<ScriptedBlock>{{10, Ends(true, false, false, 0, 0, 0)}});
  ScriptedSource& scripted = *source;
  model->SetPageSource(std::move(source));
  model->SetDuplexTransferMode(3, 24);
  ASSERT_TRUE(SetWindow(7500, 200, true, 5));
  BYTE tables[128];
  for (int i = 0; i < 128; ++i) tables[i] = BYTE(1 + i % 9);
  ASSERT_TRUE(scanner.SendJPEGQuantizationTablesNew(tables));
  ASSERT_TRUE(Read(10).result);
  ASSERT_GE(scripted.configured.size(), 2u) << "at the window and again before the read";
  const ScanSetup& setup = scripted.configured.back();
  EXPECT_EQ(setup.colour, ScanColour::Colour);
  EXPECT_EQ(setup.bytesPerLine, 7500u);
  EXPECT_EQ(setup.pixelsPerLine, 2500u);
  EXPECT_TRUE(setup.duplex);
  EXPECT_EQ(setup.linesPerSide, 100u);
  EXPECT_EQ(setup.order, SideOrder::ChunkInterleave);
  EXPECT_EQ(setup.chunkLines, 24u);
  EXPECT_EQ(Bytes(setup.tables.begin(), setup.tables.end()), Bytes(tables, tables + 128));
  AvisionDuplexTransferMode mode{};
  ASSERT_TRUE(scanner.ReadDuplexTransferMode(&mode));
  const WORD linesPerChunk = mode.LinesPerChunk;
  EXPECT_EQ(mode.Mode, 3);
  EXPECT_EQ(linesPerChunk, 24);
}

// A raw duplex page of the pattern sheets: the side of each block as the line's first byte
// tells it, for the transfer mode that READ DUPLEX TRANSFER MODE reports.
struct OrderCase {
  const char* name;
  BYTE mode;
  std::vector<DWORD> sides;  // the side of each block of 2 lines, until the page ends
};

class DuplexOrderTest : public ScanSenseTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DuplexOrderTest, SidesArriveInTheReportedOrder) {
  const OrderCase& c = GetParam();
  auto source = std::make_unique<ModelPageSource>(*model, 1);
  model->SetPageSource(std::move(source));
  model->SetDuplexTransferMode(c.mode, 0);
  AvisionDuplexTransferMode mode{};
  ASSERT_TRUE(scanner.ReadDuplexTransferMode(&mode));
  ASSERT_EQ(mode.Mode, c.mode);
  ASSERT_TRUE(SetWindow(32, 8, true));  // 4 lines a side
  std::vector<DWORD> sides;
  DWORD ends = 0;
  for (int i = 0; i < 10 && ends < 2; ++i) {
    const ReadResult r = Read(64);
    ASSERT_TRUE(r.result);
    ASSERT_EQ(r.delivered, 64u);
    sides.push_back(r.data[0]);
    EXPECT_EQ(r.data[32], r.data[0]) << "both lines of a block are of one side";
    if (r.end) ++ends;
  }
  EXPECT_EQ(sides, c.sides);
}

INSTANTIATE_TEST_SUITE_P(Modes, DuplexOrderTest,
                         ::testing::Values(OrderCase{"WholeSides", 5, {0, 0, 1, 1}},
                                           OrderCase{"AlternateBlocks", 0, {0, 1, 0, 1}},
                                           OrderCase{"AlternateBlocksToo", 7, {0, 1, 0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::sim
