// The TWAIN wrapper: Initialize and its failures, session ids, Uninitialize, the feeder status
// and the translation of TWAIN results.
#include <gtest/gtest.h>

#include "cw4hal/TWAINwrap.h"
#include "cw4hal/tests/StandInSource.h"

namespace {

using cw4test::kSourcePath;

// Runs CTWAINwrap against a scripted TWAIN source, so that a test can make one chosen operation
// fail and see what the wrapper makes of it. gtest builds a new fixture for each test, which gives
// it its own source and a zeroed info. The session tests look at the same event from several
// sides: the returned status, the wrapper's id and session pointer, the shared SessionTable and
// the source's own record of calls. The table-driven tests that open sessions reset the source and
// create a new wrapper for each row, so no script or session is carried over on purpose.
class WrapperTest : public ::testing::Test {
 protected:
  cw4test::StandInSource source;
  _CWSCANINFO info{};
};

TEST_F(WrapperTest, InitializeOpensASessionUnderTheLowestFreeId) {
  CTWAINwrap first, second, third;
  ASSERT_EQ(first.Initialize(&info, kSourcePath), 0u);
  ASSERT_EQ(second.Initialize(&info, kSourcePath), 0u);
  ASSERT_EQ(third.Initialize(&info, kSourcePath), 0u);
  EXPECT_EQ(first.SessionId(), 1u);
  EXPECT_EQ(third.SessionId(), 3u);
  // Ids 1 and 3 stay taken, so the next session must get 2. Freeing the third instead would prove
  // nothing, since the lowest free id and the next number would both be 3.
  second.Uninitialize();
  EXPECT_EQ(second.SessionId(), 0u);
  EXPECT_FALSE(SessionTable::Instance().Contains(2));
  CTWAINwrap fourth;
  ASSERT_EQ(fourth.Initialize(&info, kSourcePath), 0u);
  EXPECT_EQ(fourth.SessionId(), 2u);
  EXPECT_STREQ(fourth.Session()->m_appIdentity.ProductName, "CW4onTWAIN2");
  // State 4 in TWAIN means that the source is open but not yet enabled.
  EXPECT_EQ(fourth.Session()->m_state, 4u);
  // The settings of the initialisation reached the source.
  EXPECT_GE(source.Calls(DAT_CAPABILITY, MSG_SET), 4 * 6);
}

TEST_F(WrapperTest, ASecondInitializeClosesTheFirstSession) {
  CTWAINwrap wrap;
  ASSERT_EQ(wrap.Initialize(&info, kSourcePath), 0u);
  ASSERT_EQ(wrap.Initialize(&info, kSourcePath), 0u);
  EXPECT_EQ(source.Calls(DAT_IDENTITY, MSG_CLOSEDS), 1);
  // The id is 1 again, not 2: the old session gave up its id before the new one took the lowest
  // free one.
  EXPECT_EQ(wrap.SessionId(), 1u);
  EXPECT_TRUE(SessionTable::Instance().Contains(1));
  wrap.Uninitialize();
  // The count is cumulative: one close by the second Initialize and one by Uninitialize.
  EXPECT_EQ(source.Calls(DAT_IDENTITY, MSG_CLOSEDS), 2);
  EXPECT_FALSE(source.IsOpen());
}

// Each row makes one step of Initialize fail and names the status expected from it. Whatever the
// step, a failure must leave no session, no table entry and no open source.
TEST_F(WrapperTest, InitializeFailures) {
  struct Case {
    const char* what;
    void (*arrange)(cw4test::StandInSource&);
    // Copied into info.Demoire; it is 1 in the rows that script the moire request.
    LONG demoire;
    DWORD status;
  };
  // In the scripted results 1 is TWAIN's failure code, with the condition code after it, and 3 is
  // cancel. Opening does not pass on every mapped status: a paper jam gives plain FAIL here, while
  // MapTwainResult turns the same pair, 0x140001, into PAPERJAM.
  const Case cases[] = {
      {"busy", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWCC_MAXCONNECTIONS); },
       0, CWHARDWARE_STATUS_DRIVERBUSY},
      {"offline", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWCC_CHECKDEVICEONLINE); },
       0, CWHARDWARE_STATUS_NOTFOUND},
      {"jammed", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWCC_PAPERJAM); },
       0, CWHARDWARE_STATUS_FAIL},
      {"open refused without a condition",
       [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWCC_SUCCESS); }, 0,
       CWHARDWARE_STATUS_FAIL},
      {"no TWAIN 2", [](cw4test::StandInSource& s) { s.SetSupportedGroups(DG_CONTROL | DG_IMAGE); }, 0,
       CWHARDWARE_STATUS_FAIL},
      {"feeder fatal", [](cw4test::StandInSource& s) { s.RefuseSet(CAP_FEEDERENABLED, kAnyValue, 1, TWCC_BUMMER); }, 0,
       CWHARDWARE_STATUS_FAIL},
      {"sense medium fatal",
       [](cw4test::StandInSource& s) { s.RefuseSet(CAP_AUTOMATICSENSEMEDIUM, kAnyValue, 1, TWCC_BUMMER); }, 0,
       CWHARDWARE_STATUS_FAIL},
      {"moire cancelled", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_USERINTERFACE, MSG_ZEL_DEMOIRE, 3, 0); },
       1, CWHARDWARE_STATUS_USERCANCEL},
      {"moire busy",
       [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_USERINTERFACE, MSG_ZEL_DEMOIRE, 1, TWCC_MAXCONNECTIONS); },
       1, CWHARDWARE_STATUS_DRIVERBUSY},
      {"moire throws", [](cw4test::StandInSource& s) { s.SetThrow(DG_CONTROL, DAT_USERINTERFACE, MSG_ZEL_DEMOIRE); }, 1,
       CWHARDWARE_STATUS_FAIL},
  };
  for (const Case& c : cases) {
    source.Reset();
    // Arranged before Initialize, because the scripted failure has to happen inside it.
    c.arrange(source);
    // Set for each row, as info is shared by the whole loop and a 1 would otherwise stay for later
    // rows.
    info.Demoire = c.demoire;
    CTWAINwrap wrap;
    EXPECT_EQ(wrap.Initialize(&info, kSourcePath), c.status) << c.what;
    EXPECT_EQ(wrap.SessionId(), 0u) << c.what;
    EXPECT_EQ(wrap.Session(), nullptr) << c.what;
    EXPECT_FALSE(source.IsOpen()) << c.what;
    // Id 1 is the lowest free one, so a session left behind would be found there.
    EXPECT_FALSE(SessionTable::Instance().Contains(1)) << c.what;
  }
  // Results of the two feeder settings other than the fatal one are ignored, as is a failed
  // moire request of another kind.
  source.Reset();
  // The same capability failed Initialize above with TWCC_BUMMER; with this condition the refusal
  // is passed over.
  source.RefuseSet(CAP_FEEDERENABLED, kAnyValue, 1, TWCC_CAPUNSUPPORTED);
  source.SetResult(DG_CONTROL, DAT_USERINTERFACE, MSG_ZEL_DEMOIRE, 1, TWCC_BADVALUE);
  info.Demoire = 1;
  CTWAINwrap wrap;
  EXPECT_EQ(wrap.Initialize(&info, kSourcePath), 0u);
  EXPECT_EQ(wrap.Initialize(&info, L""), static_cast<DWORD>(CWHARDWARE_STATUS_FAIL));  // no source path
}

// ADF_EMPTY needs a feeder that is on and a readable "not loaded"; in doubt the answer is
// ADF_PAGE, and an exception gives FAIL.
TEST_F(WrapperTest, FeederStatus) {
  struct Case {
    const char* what;
    void (*arrange)(cw4test::StandInSource&);
    DWORD status;
  };
  const Case cases[] = {
      {"loaded", [](cw4test::StandInSource&) {}, CWHARDWARE_STATUS_ADF_PAGE},
      {"empty", [](cw4test::StandInSource& s) { s.SetCap(CAP_FEEDERLOADED, TWTY_BOOL, 0, nullptr, 0); },
       CWHARDWARE_STATUS_ADF_EMPTY},
      {"feeder off", [](cw4test::StandInSource& s) {
         // The set is refused as well, so that no write can switch the feeder on again before its
         // value is read.
         s.RefuseSet(CAP_FEEDERENABLED, kAnyValue, 1, TWCC_BADVALUE);
         s.SetCap(CAP_FEEDERENABLED, TWTY_BOOL, 0, nullptr, 0);
         s.SetCap(CAP_FEEDERLOADED, TWTY_BOOL, 0, nullptr, 0);
       }, CWHARDWARE_STATUS_ADF_PAGE},
      {"feeder not a bool", [](cw4test::StandInSource& s) {
         s.SetCap(CAP_FEEDERENABLED, TWTY_UINT16, 1, nullptr, 0);
         s.SetCap(CAP_FEEDERLOADED, TWTY_BOOL, 0, nullptr, 0);
       }, CWHARDWARE_STATUS_ADF_PAGE},
      {"loaded unreadable", [](cw4test::StandInSource& s) {
         // This fails the current-value read of every capability, not just that of
         // CAP_FEEDERLOADED.
         s.SetResult(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, 1, TWCC_BADVALUE);
       }, CWHARDWARE_STATUS_ADF_PAGE},
      {"fatal", [](cw4test::StandInSource& s) { s.SetThrow(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT); },
       CWHARDWARE_STATUS_FAIL},
  };
  for (const Case& c : cases) {
    source.Reset();
    CTWAINwrap wrap;
    ASSERT_EQ(wrap.Initialize(&info, kSourcePath), 0u) << c.what;
    // Arranged after Initialize, unlike in InitializeFailures, so that the script affects the
    // status query and not the opening.
    c.arrange(source);
    EXPECT_EQ(wrap.GetADFStatus(), c.status) << c.what;
  }
}

// A result holds the return code in its low 16 bits and the condition code in the high 16. The
// condition counts only for return code 1: 0x140001 is a paper jam, but 0x140002 is OK with the
// same condition 0x14.
TEST_F(WrapperTest, MapTwainResultByRow) {
  // Never initialised, since the mapping needs no open session.
  CTWAINwrap wrap;
  const struct {
    TWRESULT result;
    DWORD status;
  } rows[] = {
      {0, CWHARDWARE_STATUS_OK},
      {0x140002, CWHARDWARE_STATUS_OK},
      {6, CWHARDWARE_STATUS_OK},
      {0x40003, CWHARDWARE_STATUS_USERCANCEL},
      {0x20001, CWHARDWARE_STATUS_OUT_OF_MEMORY},
      {0x30001, CWHARDWARE_STATUS_OUT_OF_MEMORY},
      {0x40001, CWHARDWARE_STATUS_DRIVERBUSY},
      {0x140001, CWHARDWARE_STATUS_PAPERJAM},
      {0x150001, CWHARDWARE_STATUS_DOUBLE_FEED},
      {0x170001, CWHARDWARE_STATUS_NOTFOUND},
      {0x180001, CWHARDWARE_STATUS_LIDOPEN},
      {0x1D0001, CWHARDWARE_STATUS_ADF_EMPTY},
      {0x80000001, CWHARDWARE_STATUS_DOCSKEW},
      {0x80010001, CWHARDWARE_STATUS_SHIPLOCK},
      {0x80020001, CWHARDWARE_STATUS_BLANK_PAGE},
      {0x00001, CWHARDWARE_STATUS_FAIL},
      {0x10001, CWHARDWARE_STATUS_FAIL},
      {0x50001, CWHARDWARE_STATUS_FAIL},
      {0x130001, CWHARDWARE_STATUS_FAIL},
      {0x160001, CWHARDWARE_STATUS_FAIL},
      {0x190001, CWHARDWARE_STATUS_FAIL},
      {0x1E0001, CWHARDWARE_STATUS_FAIL},
      {0x80030001, CWHARDWARE_STATUS_FAIL},
      {4, CWHARDWARE_STATUS_FAIL},
      {5, CWHARDWARE_STATUS_FAIL},
      {7, CWHARDWARE_STATUS_FAIL},
      {0xB0001, CWHARDWARE_STATUS_FAIL},
  };
  for (const auto& row : rows) EXPECT_EQ(wrap.MapTwainResult(row.result), row.status) << std::hex << row.result;
}

}  // namespace
