// The feeder conditions as the driver's command object sees them: what the read that meets
// each one answers, what TEST UNIT READY, MEDIA CHECK and READ LAMP STATUS report around it,
// and how the feeder goes on afterwards.
#include "sim/scan/FeederConditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/scan/ModelPageSource.h"
#include "sim/scan/TestPattern.h"
#include "sim/scan/tests/CommandObjectFixture.h"

namespace lmn45::sim {
namespace {

constexpr DWORD kBytesPerLine = 32;
constexpr DWORD kLines = 8;
constexpr DWORD kBlock = 2 * kBytesPerLine;

class FeederTest : public testing::CommandObjectFixture {
 protected:
  FeederTest() {
    auto source = std::make_unique<ModelPageSource>(*model, 3);
    pages = source.get();
    model->SetPageSource(std::move(source));
  }
  FeederConditions& Conditions() { return pages->Conditions(); }

  // Reads one simplex page of the window in blocks of two lines; the results, up to the end
  // of the side or the first failure.
  std::vector<ReadResult> ReadPage(bool duplex = false) {
    EXPECT_TRUE(SetWindow(kBytesPerLine, kLines, duplex));
    std::vector<ReadResult> results;
    DWORD ends = 0;
    for (int i = 0; i < 20; ++i) {
      results.push_back(Read(kBlock));
      const ReadResult& r = results.back();
      if (!r.result) break;
      if (r.end && ++ends == (duplex ? 2u : 1u)) break;
    }
    return results;
  }
  BYTE MediaStatus() {
    BYTE status = 0xEE;
    scanner.MediaCheckNew(&status);
    return status;
  }

  ModelPageSource* pages = nullptr;
};

// Conditions met inside a page: the failing read, what the unit reports after it.
struct StopCase {
  const char* name;
  void (*set)(FeederConditions&, const FeedPoint&, std::weak_ptr<SimDevice>);
  DWORD readError;   // the command object's code for the failing read
  DWORD unitError;   // WaitForUnitReady right after it
  bool present;      // the device is still there
};

class StopConditionTest : public FeederTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopConditionTest, TheReadThatMeetsThePointFailsAndTheSheetIsLost) {
  const StopCase& c = GetParam();
  c.set(Conditions(), FeedPoint{1, 0, 5}, device);
  const std::vector<ReadResult> first = ReadPage();
  ASSERT_TRUE(first.back().result) << "the first sheet scans whole";
  const std::vector<ReadResult> second = ReadPage();
  ASSERT_EQ(second.size(), 3u) << "lines 0-1, 2-3, then the read that reaches line 5";
  EXPECT_TRUE(second[0].result);
  EXPECT_TRUE(second[1].result);
  const ReadResult& failed = second[2];
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.delivered, 0u);
  EXPECT_EQ(failed.lastError, c.readError);
  EXPECT_EQ(device->IsPresent(), c.present);
  EXPECT_EQ(scanner.WaitForUnitReady(), c.unitError);
  if (!c.present) {
    device->Replug();
    channel.Close();
    ASSERT_TRUE(channel.Open());
    EXPECT_EQ(scanner.WaitForUnitReady(), 0u);
  }
  Conditions().CloseCover();
  EXPECT_EQ(scanner.WaitForUnitReady(), 0u);
  // The lost sheet is gone: the next page is the third sheet, whole.
  const std::vector<ReadResult> third = ReadPage();
  EXPECT_TRUE(third.back().result);
  EXPECT_EQ(third.back().end, 1);
  EXPECT_EQ(third.size(), kLines * kBytesPerLine / kBlock);
  EXPECT_EQ(MediaStatus(), 0x00) << "all three sheets have left the feeder";
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, StopConditionTest,
    ::testing::Values(
        StopCase{"PaperJam", [](FeederConditions& f, const FeedPoint& at, std::weak_ptr<SimDevice>) { f.PaperJam(at); },
                 2, 0, true},
        StopCase{"CoverOpened",
                 [](FeederConditions& f, const FeedPoint& at, std::weak_ptr<SimDevice>) { f.CoverOpened(at); }, 4, 4,
                 true},
        StopCase{"Unplugged",
                 [](FeederConditions& f, const FeedPoint& at, std::weak_ptr<SimDevice> d) { f.Unplug(at, d); },
                 0x8000, 0x8000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FeederTest, TheReadReachingAJamDeliversTheLinesBeforeIt) {
  // A read that asks for more than the lines before the point: the data phase carries those
  // lines, the status says the sheet jammed, and nothing counts as delivered.
  Conditions().PaperJam(FeedPoint{0, 0, 3});
  ASSERT_TRUE(SetWindow(kBytesPerLine, kLines, false));
  const ReadResult r = Read(kLines * kBytesPerLine);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.lastError, 2u);
  EXPECT_EQ(r.failedCount, 3 * kBytesPerLine);
}

TEST_F(FeederTest, AMultifeedIsReportedWhileTheNextSheetIsFedUntilTheUnitIsReleased) {
  Conditions().Multifeed(1);
  EXPECT_EQ(scanner.WaitForUnitReady(), 0u) << "the first sheet feeds cleanly";
  const std::vector<ReadResult> first = ReadPage();
  ASSERT_TRUE(first.back().result);
  ASSERT_EQ(first.back().end, 1);
  // The page ended and the next sheet came in double: the host learns it when it prepares it.
  EXPECT_EQ(scanner.WaitForUnitReady(), 10u);
  EXPECT_EQ(scanner.WaitForUnitReady(), 10u) << "it stays until the host releases the unit";
  ASSERT_TRUE(scanner.ReleaseUnitNew(2));
  EXPECT_EQ(scanner.WaitForUnitReady(), 0u);
  EXPECT_EQ(MediaStatus(), 0x01) << "the double-fed sheets are back in the feeder";
  EXPECT_TRUE(ReadPage().back().result);
}

TEST_F(FeederTest, AReleaseBeforeTheMultifeedWasSeenDoesNotClearIt) {
  Conditions().Multifeed(0);
  ASSERT_TRUE(scanner.ReleaseUnitNew(0));
  EXPECT_EQ(scanner.WaitForUnitReady(), 10u);
}

TEST_F(FeederTest, AnEmptyFeederReportsNoPaperInTheMediaStatusAndTheReadSense) {
  Conditions().NoMorePaper(1);
  EXPECT_EQ(MediaStatus(), 0x01);
  ASSERT_TRUE(ReadPage().back().result);
  BYTE status = 0xEE;
  EXPECT_TRUE(scanner.MediaCheckNew(&status)) << "an empty feeder is no unit condition";
  EXPECT_EQ(status, 0x00);
  ASSERT_TRUE(SetWindow(kBytesPerLine, kLines, false));
  const ReadResult r = Read(kBlock);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.delivered, 0u);
  EXPECT_EQ(r.lastError, 7u);
  EXPECT_EQ(scanner.m_SenseData.ASC, 0x80);
  EXPECT_EQ(scanner.m_SenseData.ASCQ, 0x03);
}

TEST_F(FeederTest, TheLampWarmsUpForTheChosenReads) {
  const struct {
    BYTE warming;
  } cases[] = {{0}, {2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.warming));
    Conditions().LampWarmingUp(2, c.warming);
    std::vector<BYTE> statuses;
    for (int i = 0; i < 3; ++i) {
      BYTE status = 0xEE;
      ASSERT_TRUE(scanner.ReadLampStatusNew(&status));
      statuses.push_back(status);
    }
    EXPECT_EQ(statuses, (std::vector<BYTE>{c.warming, c.warming, 1}));
  }
}

TEST_F(FeederTest, ASideEndedEarlyCarriesFewerLinesWithTheEndSense) {
  // The back of the first sheet ends after 3 of its 4 lines; the front and the next sheet are whole.
  Conditions().EndSideEarly(FeedPoint{0, 1, 3});
  model->SetDuplexTransferMode(5, 0);
  ASSERT_TRUE(SetWindow(kBytesPerLine, kLines, true));
  const ReadResult front = Read(kLines * kBytesPerLine);
  const ReadResult back = Read(kLines * kBytesPerLine);
  EXPECT_EQ(front.delivered, 4 * kBytesPerLine);
  EXPECT_EQ(front.sense2, 4u);
  EXPECT_EQ(back.end, 1);
  EXPECT_EQ(back.delivered, 3 * kBytesPerLine);
  EXPECT_EQ(back.sense2, 3u);
  EXPECT_EQ(back.data[0], 1) << "the back side's pattern";
  ASSERT_TRUE(SetWindow(kBytesPerLine, kLines, true));
  EXPECT_EQ(Read(kLines * kBytesPerLine).delivered, 4 * kBytesPerLine);
  EXPECT_EQ(Read(kLines * kBytesPerLine).delivered, 4 * kBytesPerLine);
}

TEST_F(FeederTest, ABlankSideEndsWithTheBlankPageCode) {
  Conditions().BlankSide(1, 0);
  const std::vector<ReadResult> first = ReadPage();
  EXPECT_TRUE(first.back().result);
  const std::vector<ReadResult> second = ReadPage();
  const ReadResult& last = second.back();
  EXPECT_FALSE(last.result);
  EXPECT_EQ(last.end, 1);
  EXPECT_EQ(last.lastError, 68u);
  EXPECT_EQ(last.delivered, kBlock) << "the side's data still arrives";
  EXPECT_EQ(second.size(), kLines * kBytesPerLine / kBlock);
}


// The scanner counts what its feeder did in the non-volatile data: sheets over the pad and the
// roller, simplex and duplex sheets, jams and double feeds; a background line feeds nothing.
class FeederCountTest;
struct CountCase {
  const char* name;
  void (*act)(FeederCountTest&);
  DWORD pad, roller, simplex, duplex, jams, multifeeds;  // what each counter moved by
};

class FeederCountTest : public FeederTest, public ::testing::WithParamInterface<CountCase> {
 public:
  using FeederTest::Conditions;
  using FeederTest::ReadPage;
  using FeederTest::Read;
  using FeederTest::SetWindow;
  using FeederTest::scanner;
};

TEST_P(FeederCountTest, TheCountersMoveByWhatTheFeederDid) {
  const CountCase& c = GetParam();
  const ModelNVM before = model->State().nvm;
  c.act(*this);
  const ModelNVM& after = model->State().nvm;
  EXPECT_EQ(after.padScanCount - before.padScanCount, c.pad);
  EXPECT_EQ(after.rollerCount - before.rollerCount, c.roller);
  EXPECT_EQ(after.adfSingleModeScanCount - before.adfSingleModeScanCount, c.simplex);
  EXPECT_EQ(after.adfDuplexModeScanCount - before.adfDuplexModeScanCount, c.duplex);
  EXPECT_EQ(after.jamCount - before.jamCount, c.jams);
  EXPECT_EQ(after.multifeedCount - before.multifeedCount, c.multifeeds);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, FeederCountTest,
    ::testing::Values(
        CountCase{"SimplexSheet", [](FeederCountTest& f) { EXPECT_TRUE(f.ReadPage().back().result); },
                  1, 1, 1, 0, 0, 0},
        CountCase{"TwoDuplexSheets",
                  [](FeederCountTest& f) {
                    EXPECT_TRUE(f.ReadPage(true).back().result);
                    EXPECT_TRUE(f.ReadPage(true).back().result);
                  },
                  2, 2, 0, 2, 0, 0},
        CountCase{"JammedSheet",
                  [](FeederCountTest& f) {
                    f.Conditions().PaperJam(FeedPoint{0, 0, 3});
                    EXPECT_FALSE(f.ReadPage().back().result);
                  },
                  1, 1, 1, 0, 1, 0},
        CountCase{"DoubleFeedSeenTwiceCountsOnce",
                  [](FeederCountTest& f) {
                    f.Conditions().Multifeed(0);
                    EXPECT_EQ(f.scanner.WaitForUnitReady(), 10u);
                    EXPECT_EQ(f.scanner.WaitForUnitReady(), 10u);
                    ASSERT_TRUE(f.scanner.ReleaseUnitNew(2));
                    EXPECT_TRUE(f.ReadPage().back().result);
                  },
                  1, 1, 1, 0, 0, 1},
        CountCase{"BackgroundLineFeedsNoSheet",
                  [](FeederCountTest& f) {
                    ASSERT_TRUE(f.SetWindow(kBytesPerLine, 1, false));
                    EXPECT_TRUE(f.Read(kBytesPerLine).result);
                  },
                  0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::sim
