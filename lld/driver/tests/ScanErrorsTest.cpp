// The scan path's failures against the simulated scanner: the lamp, the feeder, deferred errors,
// cancel, unlock and unplug in the middle of a page, and the scanner given back after each.
#include "lld/driver/tests/ScanFixture.h"

namespace lmn45::driver::testing {
namespace {

class ScanErrorsTest : public ScanFixture {
 protected:
  static sim::SenseCondition Sense(BYTE key, BYTE asc, BYTE ascq) {
    sim::SenseCondition sense;
    sense.senseKey = key;
    sense.asc = asc;
    sense.ascq = ascq;
    return sense;
  }
  // The media check after `skip` others answers with this sense.
  void FailMediaCheck(unsigned skip, const sim::SenseCondition& sense) {
    sim::SenseInjection injection;
    injection.opcode = 0xE8;
    injection.sense = sense;
    injection.skip = skip;
    model->InjectSense(injection);
  }
  // A continuous job of 704-line pages whose media check after `skip` others fails; the blocks
  // up to the boundary `until`.
  std::vector<Block> ContinuousJob(DWORD sheets, unsigned skip, const sim::SenseCondition& sense, DWORD until) {
    StartSession(sheets);
    WindowShape shape;
    shape.lines = 704;
    shape.pagesPerJob = 0;
    Shape(shape);
    FailMediaCheck(skip, sense);
    return ReadUntil(until, 0x20000);
  }
};

TEST_F(ScanErrorsTest, AnUnlockedSessionIsRefusedAndStaysUnlocked) {
  StartSession(1);
  ASSERT_TRUE(Call(handle, ZELLLD_CC_UNLOCK).ok);
  device->ClearTranscript();
  Block b = ReadOnce(0x20000);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.code, LLD_ERR_WRONG_SEQUENCE);
  EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
  // Still not locked: a second read is refused the same way.
  EXPECT_EQ(ReadOnce(0x20000).code, LLD_ERR_WRONG_SEQUENCE);
}

TEST_F(ScanErrorsTest, LampWarmingUpGivesStatus3AndTheNextReadScans) {
  StartSession(1);
  Shape({});
  model->SetLampStatus(2);
  Block b = ReadOnce(0x20000);
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.code, LLD_ERR_LAMP_WARMING_UP);
  EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_WARMING_UP);
  model->SetLampStatus(1);
  Block again = ReadOnce(0x20000);
  EXPECT_TRUE(again.ok) << ::testing::PrintToString(again.meta);
  EXPECT_EQ(again.data.size(), 126720u);
}

// A lamp status that is neither ready nor warming up.
TEST_F(ScanErrorsTest, LampFailure) {
  StartSession(1);
  Shape({});
  model->SetLampStatus(5);
  Block b = ReadOnce(0x20000);
  EXPECT_EQ(b.code, LLD_ERR_LAMP_FAILURE_2);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
}

// The feeder reports no paper by a status without the paper bit or by the 80/03 sense.
TEST_F(ScanErrorsTest, EmptyFeederInBothSenseForms) {
  struct Case {
    const char* name;
    bool sense;
  };
  for (const Case& c : {Case{"status 0", false}, Case{"sense 80/03", true}}) {
    SCOPED_TRACE(c.name);
    StartSession(c.sense ? 1 : 0);
    Shape({});
    if (c.sense) FailMediaCheck(0, Sense(0x02, 0x80, 0x03));
    device->ClearTranscript();
    Block b = ReadOnce(0x20000);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.code, LLD_ERR_NO_DOCUMENT);
    EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
    EXPECT_EQ(CountCommand("SET_WINDOW"), 0u);
    EXPECT_EQ(CountCommand("RESERVE 0"), 0u);
    Close(handle);
  }
}

// After the last sheet of a continuous job the page-end media check answers 80/03: the job ends
// and the page's last block is delivered.
TEST_F(ScanErrorsTest, NoPaperAfterTheLastSheetEndsTheJobWithTheLastBlock) {
  // The first check prepares the page, the second ends it.
  const std::vector<Block> blocks = ContinuousJob(1, 1, Sense(0x02, 0x80, 0x03), ZELLLD_BOUNDARY_END_OF_SIDE);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_TRUE(blocks[1].ok) << ::testing::PrintToString(blocks[1].meta);
  EXPECT_EQ(blocks[1].boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_EQ(blocks[1].data.size(), 352u * 360u);
  EXPECT_EQ(sim::FirstLineOffPattern(blocks[1].data.data(), blocks[1].data.size(), 360, 0, 352), -1);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
}

// A page-end release that fails after a single page scanned completely: the page's last block
// is delivered, the failure is reported by the next Read, and the Read after it scans again.
TEST_F(ScanErrorsTest, AFailedPageEndDeliversTheBlockAndReportsTheFailureNext) {
  StartSession(2);
  WindowShape shape;
  shape.lines = 704;
  Shape(shape);
  sim::SenseInjection injection;
  injection.opcode = 0xE7;
  injection.sense = Sense(0x04, 0x44, 0x00);
  model->InjectSense(injection);
  const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_SIDE, 0x20000);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_TRUE(blocks[1].ok) << ::testing::PrintToString(blocks[1].meta);
  EXPECT_EQ(blocks[1].boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_EQ(blocks[1].data.size(), 352u * 360u);
  Block failure = ReadOnce(0x20000);
  EXPECT_FALSE(failure.ok);
  EXPECT_NE(failure.code, 0u);
  EXPECT_NE(failure.code, LLD_ERR_READ_BUFFER_TOO_SMALL);
  EXPECT_EQ(failure.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  Block next = ReadOnce(0x20000);
  EXPECT_TRUE(next.ok) << ::testing::PrintToString(next.meta);
  EXPECT_EQ(next.Number(L"LineOffset"), 0u);
}

// A multifeed found while the next page is prepared is reported by the following Read.
TEST_F(ScanErrorsTest, DeferredMultifeedIsReportedByTheNextRead) {
  // Preparing page 1, ending page 1, preparing page 2.
  const std::vector<Block> blocks = ContinuousJob(2, 2, Sense(0x03, 0x80, 0x05), ZELLLD_BOUNDARY_END_OF_PAGE);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_TRUE(blocks[1].ok) << ::testing::PrintToString(blocks[1].meta);
  EXPECT_EQ(blocks[1].boundary, ZELLLD_BOUNDARY_END_OF_PAGE);
  EXPECT_EQ(blocks[1].data.size(), 352u * 360u);
  device->ClearTranscript();
  Block next = ReadOnce(0x20000);
  EXPECT_FALSE(next.ok);
  EXPECT_EQ(next.code, LLD_ERR_MULTIFEED);
  EXPECT_EQ(next.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  EXPECT_EQ(CountCommand("READ IMAGE"), 0u);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
}

// Feeder conditions in the middle of a page: the read fails with the condition's code, the unit
// is given back, and once the condition is gone the next job scans the next sheet.
TEST_F(ScanErrorsTest, FeederConditionsMidPage) {
  struct Case {
    const char* name;
    int condition;  // 0 paper jam, 1 cover opened
    DWORD code;
  };
  for (const Case& c : {Case{"paper jam", 0, LLD_ERR_PAPER_JAM}, Case{"cover opened", 1, LLD_ERR_ADF_COVER_OPEN}}) {
    SCOPED_TRACE(c.name);
    StartSession(2);
    Shape({});
    const sim::FeedPoint at{0, 0, 400};
    if (c.condition == 0) {
      source->Conditions().PaperJam(at);
    } else {
      source->Conditions().CoverOpened(at);
    }
    ASSERT_TRUE(ReadOnce(0x20000).ok);
    device->ClearTranscript();
    Block b = ReadOnce(0x20000);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.code, c.code);
    EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
    EXPECT_EQ(CommandNamesWithoutImageReads(), (std::vector<std::string>{"RELEASE 0", "RELEASE 2"}));
    // The session stays locked (the status query would ask the scanner, which reports an open
    // cover as not ready).
    EXPECT_EQ(Lld()->m_ulStatus, ZELLLD_STATUS_LOCKED);
    if (c.condition == 1) source->Conditions().CloseCover();
    Block next = ReadOnce(0x20000);
    EXPECT_TRUE(next.ok) << ::testing::PrintToString(next.meta);
    EXPECT_EQ(next.Number(L"LineOffset"), 0u);
    EXPECT_EQ(sim::FirstLineOffPattern(next.data.data(), next.data.size(), 360, 0, 0), -1);
    Close(handle);
  }
}

// A multifeed that the scanner finds while it feeds the second sheet is reported by the Read
// after the first page's last block.
TEST_F(ScanErrorsTest, MultifeedOfTheNextSheet) {
  StartSession(3);
  WindowShape shape;
  shape.lines = 704;
  shape.pagesPerJob = 0;
  Shape(shape);
  source->Conditions().Multifeed(1);
  const std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_PAGE, 0x20000);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_TRUE(blocks[1].ok) << ::testing::PrintToString(blocks[1].meta);
  EXPECT_EQ(blocks[1].boundary, ZELLLD_BOUNDARY_END_OF_PAGE);
  Block next = ReadOnce(0x20000);
  EXPECT_EQ(next.code, LLD_ERR_MULTIFEED);
  EXPECT_EQ(next.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
}

// The scanner counts the sheets it fed, its jams and its double feeds; the information document
// read after the jobs shows the counters moved by what happened.
TEST_F(ScanErrorsTest, TheInformationDocumentCountsSheetsJamsAndDoubleFeeds) {
  StartSession(4);
  WindowShape shape;
  shape.lines = 704;
  shape.pagesPerJob = 0;
  Shape(shape);
  auto counters = [&] {
    CallResult info = Call(handle, ZELLLD_CC_INFO);
    EXPECT_TRUE(info.ok) << ::testing::PrintToString(info.result);
    Block doc;
    doc.meta = info.out;
    std::vector<DWORD> values;
    for (const wchar_t* name : {L"SeparationRollerScanCount", L"ADFSimplexCount", L"ADFDuplexCount",
                                L"ADFJamCount", L"ADFMultifeedCount"}) {
      values.push_back(doc.Number(name));
    }
    return values;
  };
  const std::vector<DWORD> before = counters();
  source->Conditions().Multifeed(1);
  ASSERT_EQ(ReadUntil(ZELLLD_BOUNDARY_END_OF_PAGE, 0x20000).back().boundary, ZELLLD_BOUNDARY_END_OF_PAGE);
  EXPECT_EQ(ReadOnce(0x20000).code, LLD_ERR_MULTIFEED);
  model->Hold([&] { source->Conditions().PaperJam(sim::FeedPoint{0, 0, 100}); });
  EXPECT_EQ(ReadOnce(0x20000).code, LLD_ERR_PAPER_JAM);
  const std::vector<DWORD> after = counters();
  ASSERT_EQ(after.size(), before.size());
  std::vector<DWORD> moved;
  for (size_t i = 0; i < after.size(); ++i) moved.push_back(after[i] - before[i]);
  // pad, simplex, duplex, jam, multifeed: two sheets fed (the jammed one too), one of each fault
  EXPECT_EQ(moved, (std::vector<DWORD>{2, 2, 0, 1, 1}));
}

// A cancel in the middle of a page gives the unit back; the next Read starts a new job.
TEST_F(ScanErrorsTest, CancelMidPageReleasesTheUnitAndTheNextJobStartsAfresh) {
  StartSession(2);
  Shape({});
  ASSERT_TRUE(ReadOnce(0x20000).ok);
  device->ClearTranscript();
  CallResult cancel = Call(handle, ZELLLD_CC_CANCEL_OPERATION);
  EXPECT_TRUE(cancel.ok) << ::testing::PrintToString(cancel.result);
  EXPECT_EQ(CommandNames(), (std::vector<std::string>{"RELEASE 1", "RELEASE 2"}));
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
  device->ClearTranscript();
  Block first = ReadOnce(0x20000);
  ASSERT_TRUE(first.ok) << ::testing::PrintToString(first.meta);
  EXPECT_EQ(CountCommand("SET_WINDOW"), 1u);
  EXPECT_EQ(CountCommand("RESERVE 2"), 1u);
  EXPECT_EQ(first.Number(L"LineOffset"), 0u);
}

// A JPEG header block leaves a page prepared but not read: a cancel, an unlock or a failing read
// gives the page's reservation and the job's back.
TEST_F(ScanErrorsTest, APagePreparedButNotReadIsReleased) {
  struct Case {
    const char* name;
    int action;  // 0 cancel, 1 unlock, 2 a read that fails
  };
  for (const Case& c : {Case{"cancel", 0}, Case{"unlock", 1}, Case{"failing read", 2}}) {
    SCOPED_TRACE(c.name);
    StartSession(2);
    WindowShape shape;
    shape.imageComp = 5;
    shape.bytesPerLine = 960;
    shape.lines = 160;
    shape.jpeg = true;
    Shape(shape);
    Block header = ReadOnce(8192);
    ASSERT_TRUE(header.ok) << ::testing::PrintToString(header.meta);
    ASSERT_EQ(header.data.size(), 623u);
    device->ClearTranscript();
    if (c.action == 0) {
      EXPECT_TRUE(Call(handle, ZELLLD_CC_CANCEL_OPERATION).ok);
    } else if (c.action == 1) {
      EXPECT_TRUE(Call(handle, ZELLLD_CC_UNLOCK).ok);
    } else {
      EXPECT_EQ(ReadOnce(100).code, LLD_ERR_INVALID_PARAMETER);
    }
    EXPECT_EQ(CommandNames(), (std::vector<std::string>{"RELEASE 0", "RELEASE 2"}));
    if (c.action == 1) {
      ASSERT_TRUE(Lock(handle, 0).ok);
    }
    // The next job starts cleanly: a new header, and the side decodes.
    std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_SIDE, 8192);
    ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
    ASSERT_EQ(blocks.front().data.size(), 623u);
    std::vector<BYTE> stream;
    for (const Block& b : blocks) stream.insert(stream.end(), b.data.begin(), b.data.end());
    sim::DecodedImage image = sim::DecodeJpeg(stream.data(), stream.size());
    EXPECT_TRUE(image.ok);
    EXPECT_EQ(image.height, 160u);
    Close(handle);
  }
}

// The device unplugged in the middle of a page: the read fails, the job ends, and after the
// device is back a new session scans.
TEST_F(ScanErrorsTest, UnpluggedMidPage) {
  StartSession(2);
  Shape({});
  ASSERT_TRUE(ReadOnce(0x20000).ok);
  device->Unplug();
  Block b = ReadOnce(0x20000);
  EXPECT_FALSE(b.ok);
  EXPECT_NE(b.code, 0u);
  EXPECT_EQ(b.boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  device->Replug();
  Close(handle);
  handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(Lock(handle, 0).ok);
  Shape({});
  Block again = ReadOnce(0x20000);
  EXPECT_TRUE(again.ok) << ::testing::PrintToString(again.meta);
  EXPECT_EQ(again.data.size(), 126720u);
}

// The side of a New-protocol duplex page that the driver ends by its line count counts toward
// the page's end as much as one the scanner ends by its flag.
TEST_F(ScanErrorsTest, ASideEndedByLineCountCountsTowardThePageEnd) {
  StartSession(1, 5);
  WindowShape shape;
  shape.imageComp = 2;
  shape.bytesPerLine = 200;
  shape.lines = 480;
  shape.duplex = true;
  Shape(shape);
  // The first block prepares the page with 240 lines per side; then the driver's window expects
  // 200 per side, so that each side reaches its lines before the scanner's end flag.
  Block first = ReadOnce(200 * 100);
  ASSERT_TRUE(first.ok) << ::testing::PrintToString(first.meta);
  Window().LineNum = 400;
  std::vector<Block> blocks = ReadUntil(ZELLLD_BOUNDARY_END_OF_PAGE, 200 * 100, 20);
  ASSERT_TRUE(blocks.back().ok) << ::testing::PrintToString(blocks.back().meta);
  EXPECT_EQ(blocks.back().boundary, ZELLLD_BOUNDARY_END_OF_JOB);
  size_t sideEnds = 0;
  for (const Block& b : blocks) sideEnds += b.boundary == ZELLLD_BOUNDARY_END_OF_SIDE ? 1 : 0;
  EXPECT_EQ(sideEnds, 1u);
}

}  // namespace
}  // namespace lmn45::driver::testing
