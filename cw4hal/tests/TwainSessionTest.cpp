// Opening the stand-in source without a source manager, the condition codes, the base
// capabilities and the callbacks the source announces by.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cw4hal/TWAINsession.h"
#include "cw4hal/TWAINwrap.h"
#include "cw4hal/tests/StandInSource.h"
#include "platform/sync/Sync.h"

namespace {

using cw4test::kSourcePath;

// GoogleTest builds a new fixture for each test, so each starts with a freshly reset source.
// Sessions are locals of the test body and are therefore destroyed before source resets and
// unloads the module they talk to.
class TwainSessionTest : public ::testing::Test {
 protected:
  // A session in state 3 with id.
  std::unique_ptr<CTWAINsession> NewSession(TW_UINT32 id = 1) {
    // The id set here ends up in the product name (7 gives CW4onTWAIN7) and is the id by which
    // announcements find a session.
    auto session = std::make_unique<CTWAINsession>();
    EXPECT_TRUE(session->Create());
    session->SetIdentity(id);
    return session;
  }
  cw4test::StandInSource source;
};

TEST_F(TwainSessionTest, OpensTheSourceAndSettlesItsUnit) {
  auto session = NewSession(7);
  EXPECT_STREQ(session->m_appIdentity.ProductName, "CW4onTWAIN7");
  // The expected value is DG_CONTROL (1) and DG_IMAGE (2) plus the TWAIN 2 application flag
  // 0x20000000. EXPECT_EQ binds its arguments by reference, which a packed field doesn't allow,
  // hence the temporary.
  EXPECT_EQ(TW_UINT32{session->m_appIdentity.SupportedGroups}, 0x20000003u);  // a packed field: by value
  ASSERT_EQ(session->OpenDS(kSourcePath), 0u);
  EXPECT_EQ(session->m_state, 4u);
  EXPECT_EQ(session->m_srcIdentity.Id, 7u);
  EXPECT_EQ(session->m_unit, TWUN_INCHES);
  EXPECT_TRUE(source.IsOpen());
  // A null path in a state above 3 reuses the open source.
  EXPECT_EQ(session->OpenDS(nullptr), 0u);
  EXPECT_EQ(session->CloseDS(), 0u);
  EXPECT_EQ(session->m_state, 3u);
  // Still callable although the session has let go of its library, because the fixture holds its
  // own reference to the module.
  EXPECT_FALSE(source.IsOpen());
  EXPECT_EQ(session->m_library, nullptr);
}

// The cases follow the order of an open. Failures before MSG_OPENDS all give TWRESULT_SEQERROR and
// send no close. From MSG_OPENDS on, the source's condition decides the result, and MSG_CLOSEDS is
// sent even when the open itself was refused.
TEST_F(TwainSessionTest, OpenFailuresLeaveNoSourceLoaded) {
  struct Case {
    const char* what;
    void (*arrange)(cw4test::StandInSource&);
    const wchar_t* path;
    // A result holds the condition in its high word and the return code in its low word:
    // TWCC_MAXCONNECTIONS (4) with return code 1 gives 0x40001, and TWCC_DENIED (16) gives
    // 0x100001.
    TWRESULT expected;
    // Whether exactly one MSG_CLOSEDS is expected in the transcript; otherwise there must be none.
    bool closesAfterOpen;
  };
  const Case cases[] = {
      {"no file", [](cw4test::StandInSource&) {}, L"C:\\Windows\\twain_32\\LMN45\\none.ds", TWRESULT_SEQERROR, false},
      {"identity refused", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_ZEL_GETIDENTITY, 1, 1); },
       kSourcePath, TWRESULT_SEQERROR, false},
      {"identity throws", [](cw4test::StandInSource& s) { s.SetThrow(DG_CONTROL, DAT_IDENTITY, MSG_ZEL_GETIDENTITY); },
       kSourcePath, TWRESULT_SEQERROR, false},
      {"no TWAIN 2", [](cw4test::StandInSource& s) { s.SetSupportedGroups(DG_CONTROL | DG_IMAGE); }, kSourcePath,
       TWRESULT_SEQERROR, false},
      {"entry point refused", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, 1, 9); },
       kSourcePath, TWRESULT_SEQERROR, false},
      // The condition of a failed open comes from the loaded source.
      {"busy", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWCC_MAXCONNECTIONS); },
       kSourcePath, 0x40001, true},
      {"offline", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWCC_CHECKDEVICEONLINE); },
       kSourcePath, 0x170001, true},
      // A refused open without a condition is still a failed open: the generic failure.
      {"refused, condition 0", [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, 0); },
       kSourcePath, TWRESULT_BUMMER, true},
      {"check status, condition 0",
       [](cw4test::StandInSource& s) { s.SetResult(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 2, 0); }, kSourcePath,
       TWRESULT_BUMMER, true},
      {"open throws", [](cw4test::StandInSource& s) { s.SetThrow(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS); }, kSourcePath,
       TWRESULT_BUMMER, true},
      {"indicators fail", [](cw4test::StandInSource& s) { s.RefuseSet(CAP_INDICATORS, kAnyValue, 1, TWCC_BADVALUE); }, kSourcePath,
       TWRESULT_BADVALUE, true},
      {"transfer refused", [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_XFERMECH, kAnyValue, 1, TWCC_DENIED); }, kSourcePath,
       0x100001, true},
      {"units fatal", [](cw4test::StandInSource& s) { s.RefuseSet(ICAP_UNITS, kAnyValue, 1, TWCC_BUMMER); }, kSourcePath,
       TWRESULT_BUMMER, true},
  };
  for (const Case& c : cases) {
    // Drops the previous case's refusals and exceptions and restarts the call count, which the
    // MSG_CLOSEDS check below relies on.
    source.Reset();
    c.arrange(source);
    auto session = NewSession();
    EXPECT_EQ(session->OpenDS(c.path), c.expected) << c.what;
    EXPECT_EQ(session->m_state, 3u) << c.what;
    EXPECT_EQ(session->m_library, nullptr) << c.what;
    EXPECT_FALSE(source.IsOpen()) << c.what;
    EXPECT_EQ(source.Calls(DAT_IDENTITY, MSG_CLOSEDS), c.closesAfterOpen ? 1 : 0) << c.what;
  }
}

TEST_F(TwainSessionTest, UnsupportedIndicatorsPassAndUnitsFallBackToTheFirstOfferedNonPixelUnit) {
  // An indicator capability the source doesn't know is tolerated, unlike the TWCC_BADVALUE refusal
  // in the table above, which fails the open.
  source.RefuseSet(CAP_INDICATORS, kAnyValue, 1, TWCC_CAPUNSUPPORTED);
  // Pixels come first on purpose: a fallback that simply took the first offered unit would pick
  // them.
  const TW_UINT32 offered[] = {TWUN_PIXELS, TWUN_CENTIMETERS};
  source.SetCap(ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS, offered, 2);
  source.RefuseSet(ICAP_UNITS, TWUN_INCHES, 1, TWCC_BADVALUE);
  // 35.56 cm as TW_FIX32.
  source.SetCap(ICAP_PHYSICALHEIGHT, TWTY_FIX32, 35u | (36700u << 16), nullptr, 0);
  auto session = NewSession();
  ASSERT_EQ(session->OpenDS(kSourcePath), 0u);
  EXPECT_EQ(session->m_unit, TWUN_CENTIMETERS);
  FixedValue height;
  TW_UINT16 type = 0;
  ASSERT_EQ(session->GetCapCurrent(ICAP_PHYSICALHEIGHT, &height, &type), 0u);
  EXPECT_EQ(type, TWTY_FIX32);
  // The low word 35 is the whole part and 36700 / 65536 is about 0.56, so the source reports 35.56
  // cm. Divided by 2.54 that is 14 inches; an unconverted value could not give 14.
  EXPECT_EQ(height.ToInt32(), 14);
  // Units that offer nothing but pixels fail the open.
  session->CloseDS();
  const TW_UINT32 onlyPixels[] = {TWUN_PIXELS};
  source.SetCap(ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS, onlyPixels, 1);
  source.RefuseSet(ICAP_UNITS, TWUN_INCHES, 1, TWCC_BADVALUE);
  EXPECT_EQ(session->OpenDS(nullptr), TWRESULT_BUMMER);
  EXPECT_FALSE(source.IsOpen());
}

// Only TWRC_FAILURE and TWRC_CHECKSTATUS lead to a question for the condition; the other return
// codes tested come back unchanged, even with a condition set. TWCC_PAPERJAM (20, 0x14) with
// TWRC_FAILURE (1) gives 0x140001. A failure with condition 0 gives 0 here, whereas a failed
// OpenDS turns the same pair into TWRESULT_BUMMER.
TEST_F(TwainSessionTest, ConditionCodes) {
  auto session = NewSession();
  // States 1 to 3: a sequence error; other return codes pass.
  EXPECT_EQ(session->GetConditionCode(TWRC_FAILURE), TWRESULT_SEQERROR);
  EXPECT_EQ(session->GetConditionCode(TWRC_CANCEL), static_cast<TWRESULT>(TWRC_CANCEL));
  ASSERT_EQ(session->OpenDS(kSourcePath), 0u);
  const struct {
    TW_UINT16 returnCode;
    TW_UINT16 condition;
    TW_UINT16 statusReturn;  // what DAT_STATUS itself answers
    TWRESULT expected;
  } cases[] = {
      {TWRC_FAILURE, TWCC_PAPERJAM, TWRC_SUCCESS, 0x140001},
      {TWRC_CHECKSTATUS, TWCC_BADVALUE, TWRC_SUCCESS, 0xA0002},
      {TWRC_FAILURE, TWCC_SUCCESS, TWRC_SUCCESS, 0},  // a condition code of 0 counts as success
      {TWRC_SUCCESS, TWCC_PAPERJAM, TWRC_SUCCESS, TWRC_SUCCESS},
      {TWRC_XFERDONE, TWCC_PAPERJAM, TWRC_SUCCESS, TWRC_XFERDONE},
      // Last: from here on DAT_STATUS itself fails, and its return code is the result.
      {TWRC_FAILURE, TWCC_BUMMER, TWRC_FAILURE, TWRC_FAILURE},
  };
  for (const auto& c : cases) {
    source.SetResult(DG_CONTROL, DAT_USERINTERFACE, 0x8010, c.returnCode, c.condition);
    // The loop never resets the source, so this answer would also apply to every later row.
    if (c.statusReturn != TWRC_SUCCESS) source.SetResult(DG_CONTROL, DAT_STATUS, MSG_GET, c.statusReturn, 0);
    EXPECT_EQ(session->SendUserInterfaceMessage(0x8010, nullptr), c.expected)
        << c.returnCode << "/" << c.condition;
  }
}

// Walks one session up through the states. In state 3 all four calls are refused; in state 4 the
// memory transfer setup works, but image info and DisableDS don't; in state 5 capabilities can no
// longer be set.
TEST_F(TwainSessionTest, OperationsTestTheStateFirst) {
  auto session = NewSession();
  TW_SETUPMEMXFER setup;
  TW_IMAGEINFO info;
  EXPECT_EQ(session->CloseDS(), TWRESULT_SEQERROR);
  EXPECT_EQ(session->EnableDS(nullptr), TWRESULT_SEQERROR);
  EXPECT_EQ(session->GetSetupMemXfer(&setup), TWRESULT_SEQERROR);
  EXPECT_EQ(session->SendUserInterfaceMessage(MSG_ZEL_DEMOIRE, nullptr), TWRESULT_SEQERROR);
  ASSERT_EQ(session->OpenDS(kSourcePath), 0u);
  EXPECT_EQ(session->GetImageInfo(&info), TWRESULT_SEQERROR);
  EXPECT_EQ(session->DisableDS(), TWRESULT_SEQERROR);
  EXPECT_EQ(session->GetSetupMemXfer(&setup), 0u);
  HANDLE event = nullptr;
  EXPECT_EQ(session->EnableDS(&event), 0u);
  EXPECT_EQ(session->m_state, 5u);
  // The caller receives the session's own event handle, not a duplicate.
  EXPECT_EQ(event, session->m_event);
  EXPECT_EQ(session->SetCap(CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, 1), TWRESULT_SEQERROR);
  // Back to state 4, from which the next EnableDS has to start for the exception to be what fails
  // it.
  EXPECT_EQ(session->DisableDS(), 0u);
  // An exception inside MSG_ENABLEDS leaves the session in state 4.
  source.SetThrow(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS);
  EXPECT_EQ(session->EnableDS(nullptr), TWRESULT_BUMMER);
  EXPECT_EQ(session->m_state, 4u);
}

TEST_F(TwainSessionTest, CallbacksReachOnlyTheSessionsInTheTable) {
  auto first = NewSession(1);
  ASSERT_EQ(first->OpenDS(kSourcePath), 0u);
  ASSERT_EQ(first->EnableDS(nullptr), 0u);
  // The table gets a plain pointer while the unique_ptr keeps ownership, so the entry has to go
  // before the session does. Every check from here to Remove is an EXPECT, which never leaves the
  // test early.
  SessionTable::Instance().Insert(first.get());
  // An id in no session: success, nothing changes.
  EXPECT_EQ(source.Announce(9, MSG_XFERREADY, 0), TWRC_SUCCESS);
  EXPECT_EQ(first->m_state, 5u);
  // A timeout of 0 only polls the event: it must not have been signalled.
  EXPECT_EQ(WaitForSingleObject(first->m_event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // By DAT_CALLBACK: the message is the record's.
  EXPECT_EQ(source.Announce(1, MSG_XFERREADY, 1), TWRC_SUCCESS);
  EXPECT_EQ(first->m_state, 6u);
  EXPECT_EQ(first->m_message, MSG_XFERREADY);
  EXPECT_EQ(WaitForSingleObject(first->m_event, 0), WAIT_OBJECT_0);
  // Other forms are refused.
  TW_IDENTITY origin{}, destination{};
  destination.Id = 1;
  // Destination 1 is in the table, so these refusals come from the form of the call; an unknown id
  // would have returned success. The first call has no origin, the second no callback record, and
  // the third a data type that announces nothing.
  EXPECT_EQ(DsmEntryCallback(nullptr, &destination, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
  EXPECT_EQ(DsmEntryCallback(&origin, &destination, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, nullptr), TWRC_FAILURE);
  EXPECT_EQ(DsmEntryCallback(&origin, &destination, DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
  SessionTable::Instance().Remove(1);
  // A closed session's id: nothing changes.
  first->m_message = MSG_NULL;
  EXPECT_EQ(source.Announce(1, MSG_CLOSEDSREQ, 0), TWRC_SUCCESS);
  EXPECT_EQ(first->m_message, MSG_NULL);
}

TEST_F(TwainSessionTest, CallbacksFromASourceThreadWhileSessionsComeAndGo) {
  CTWAINwrap kept;
  _CWSCANINFO info{};
  ASSERT_EQ(kept.Initialize(&info, kSourcePath), 0u);
  ASSERT_EQ(kept.SessionId(), 1u);
  // With this setting kept rests in state 5 with no message, so the checks at the end can show
  // whether a foreign announcement reached it.
  source.SetJob(1, kAnnounceNever);
  ASSERT_EQ(kept.Session()->EnableDS(nullptr), 0u);
  std::atomic<bool> stop{false};
  std::atomic<int> announced{0};
  std::thread announcer([&] {
    while (!stop) {
      // The parity switches between both announcement forms: id 3 goes by DAT_CALLBACK, ids 2 and
      // 4 carry the message directly.
      for (TW_UINT32 id = 2; id <= 4; ++id) source.Announce(id, MSG_CLOSEDSREQ, static_cast<int>(id % 2));
      ++announced;
    }
  });
  // Sessions 2 and 3 are opened and closed again and again while the source's thread
  // announces to them (and to 4, which never exists).
  for (int round = 0; round < 100; ++round) {
    // Both are destroyed at the end of each round. That the third gets id 3 every time shows that
    // ids are freed and given out again.
    CTWAINwrap second, third;
    ASSERT_EQ(second.Initialize(&info, kSourcePath), 0u);
    ASSERT_EQ(third.Initialize(&info, kSourcePath), 0u);
    EXPECT_EQ(third.SessionId(), 3u);
    second.Uninitialize();
  }
  // The rounds may finish before the announcer has had much time, which would prove nothing. This
  // waits for ten passes, but gives up after a million yields so that the test can't hang.
  for (int spins = 0; announced.load() < 10 && spins < 1000000; ++spins) std::this_thread::yield();
  stop = true;
  // The join comes before the last checks, so nothing can be announced while they read the session
  // and the table.
  announcer.join();
  EXPECT_GE(announced.load(), 10) << "the announcing thread did not run";
  // The kept session heard nothing meant for the others.
  EXPECT_EQ(kept.Session()->m_state, 5u);
  EXPECT_EQ(kept.Session()->m_message, MSG_NULL);
  EXPECT_FALSE(SessionTable::Instance().Contains(2));
  EXPECT_FALSE(SessionTable::Instance().Contains(3));
}

TEST_F(TwainSessionTest, MemoryCallbacks) {
  // A size of 0 gives no handle, and the three calls after it must accept null.
  EXPECT_EQ(DsmMemAllocate(0), nullptr);
  EXPECT_EQ(DsmMemLock(nullptr), nullptr);
  DsmMemFree(nullptr);
  DsmMemUnlock(nullptr);
  TW_HANDLE handle = DsmMemAllocate(16);
  ASSERT_NE(handle, nullptr);
  auto* bytes = static_cast<BYTE*>(DsmMemLock(handle));
  ASSERT_NE(bytes, nullptr);
  // Code that used the handle as a pointer would fail here; the address comes only from
  // DsmMemLock.
  EXPECT_NE(static_cast<void*>(bytes), handle);  // movable: the handle is not the address
  // Index 15 is the last of the 16 bytes requested.
  EXPECT_EQ(bytes[15], 0);                       // zero-filled
  DsmMemUnlock(handle);
  DsmMemFree(handle);
}

}  // namespace
