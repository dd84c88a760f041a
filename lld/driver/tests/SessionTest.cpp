// The device session through Control: exclusive and non-exclusive opens, locks, unlock during a
// transfer, the information document, settings, counters and the button thread.
#include <algorithm>
#include <atomic>
#include <thread>

#include "common/diag/DiagSink.h"
#include "common/log/testing/FakeLog.h"
#include "lld/driver/DeviceList.h"
#include "lld/driver/InfoDocument.h"
#include "lld/driver/ScannerLLD.h"
#include "lld/driver/tests/DriverFixture.h"
#include "lld/settings/SettingsGlobals.h"

namespace lmn45::driver::testing {
namespace {

class SessionTest : public DriverFixture {
 protected:
  CScannerLLD* Object(void* handle) { return static_cast<CScannerLLD*>(handle); }
};

TEST_F(SessionTest, OpenLockUnlockStates) {
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
  BYTE two[2] = {0, 0};
  EXPECT_EQ(Call(handle, ZELLLD_CC_LOCK, nullptr, true, two, 2).code(), 32773u);
  ASSERT_TRUE(Lock(handle, 0).ok);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_LOCKED);
  EXPECT_EQ(Lock(handle, 0).code(), 32775u);  // only from the open state
  EXPECT_TRUE(Call(handle, ZELLLD_CC_UNLOCK).ok);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
  EXPECT_EQ(Call(handle, ZELLLD_CC_UNLOCK).code(), 32775u);
}

TEST_F(SessionTest, SecondObjectOpensFromTheCachedRecordsWhileTheFirstHoldsTheLock) {
  void* first = Open();
  ASSERT_TRUE(Lock(first, 0).ok);
  device->ClearTranscript();
  void* second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Commands().empty()) << Commands().size() << " commands reached the device";
  EXPECT_EQ(Object(second)->m_strSerialNumber, Object(first)->m_strSerialNumber);
  // The scanner is held: a lock with no wait is refused at once.
  EXPECT_EQ(Lock(second, 0).code(), 32776u);
  EXPECT_TRUE(Call(first, ZELLLD_CC_UNLOCK).ok);
  EXPECT_TRUE(Lock(second, 0).ok);
}

TEST_F(SessionTest, UnlockDuringATransferReleasesTheUnitTwice) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  Object(handle)->m_ulStatus = ZELLLD_STATUS_TRANSFERRING;
  device->ClearTranscript();
  EXPECT_TRUE(Call(handle, ZELLLD_CC_UNLOCK).ok);
  std::vector<BYTE> controls;
  for (const auto& c : Commands()) {
    if (c[0] == 0xE7) controls.push_back(c[11]);
  }
  EXPECT_EQ(controls, (std::vector<BYTE>{1, 2}));
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
}

TEST_F(SessionTest, CancelWithoutTransferSendsNothing) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  device->ClearTranscript();
  EXPECT_TRUE(Call(handle, ZELLLD_CC_CANCEL_OPERATION).ok);
  EXPECT_EQ(CountOpcode(0xE7), 0u);
}

TEST_F(SessionTest, ConcurrentCallOnOneHandleIsRefusedAtOnce) {
  WaitForThreadsInRealTime();  // the first call's command stays pending until the device goes
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  device->InjectFault({sim::SimOperation::Control, sim::SimFaultAction::PendForever, 0, 0, 0, 1});
  std::thread first([&] { Call(handle, ZELLLD_CC_INFO); });
  const bool pending = WaitFor([&] { return device->PendingRequests(sim::SimOperation::Control) != 0; });
  EXPECT_TRUE(pending) << "the first call's command never reached the device";
  if (pending) {
    EXPECT_EQ(Call(handle, ZELLLD_CC_GET_CURRENT).code(), 32776u);
  }
  device->Unplug();  // the pending command fails; the first call ends
  first.join();
}

TEST_F(SessionTest, InformationDocumentOfTheDevice) {
  void* handle = Open();
  model->State().nvm.jamCount = 7;
  CallResult info = Call(handle, ZELLLD_CC_INFO);
  ASSERT_TRUE(info.ok) << ::testing::PrintToString(info.result);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);  // the call's own lock was given back
  const std::wstring& xml = info.out;
  EXPECT_EQ(xml.rfind(L"<ZELScanner>\r\n\t<ProductName><![CDATA[Kestrelon Lumerin N45]]></ProductName>\r\n", 0), 0u);
  EXPECT_NE(xml.find(L"\t<SerialNumber><![CDATA[LMN45SIM0001]]></SerialNumber>\r\n"), std::wstring::npos);
  EXPECT_NE(xml.find(L"\t<DateOfManufacture><![CDATA[2026 03 17]]></DateOfManufacture>\r\n"), std::wstring::npos);
  EXPECT_NE(xml.find(L"\t<ADFJamCount>7</ADFJamCount>\r\n"), std::wstring::npos);  // read fresh
  EXPECT_NE(xml.find(L"\t<SeparationRollerScanCount>1520</SeparationRollerScanCount>\r\n"), std::wstring::npos);
  EXPECT_EQ(xml.find(L"PadScanCount"), std::wstring::npos);
  EXPECT_NE(xml.find(L"\t<PowerOffTimeout>"), std::wstring::npos);
  EXPECT_EQ(xml.substr(xml.size() - 15), L"</ZELScanner>\r\n");
}

TEST_F(SessionTest, InformationFallsBackToTheCachedCountersWhileHeld) {
  void* holder = Open();
  void* other = Open();
  ASSERT_TRUE(Lock(holder, 0).ok);
  model->State().nvm.jamCount = 99;
  CallResult info = Call(other, ZELLLD_CC_INFO);
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.out.find(L"<ADFJamCount>99<"), std::wstring::npos);
}

TEST_F(SessionTest, CounterResetWritesTheRecordAndShowsInTheNextDocument) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  const struct {
    const wchar_t* xpath;
    DWORD value;
    DWORD code;
  } refusals[] = {
      {L"/ZELScanner/ADFJamCount", 5, 0x8006},
      {L"/ZELScanner/ProductName", 0, 0x8006},
      {L"/ZELScanner/Missing", 0, 0x8006},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(CallWithU32(handle, ZELLLD_CC_RESET_SCANNER_COUNTER, r.xpath, r.value).code(), r.code);
  }
  BYTE shortValue[2] = {0, 0};
  EXPECT_EQ(Call(handle, ZELLLD_CC_RESET_SCANNER_COUNTER, L"/ZELScanner/ADFJamCount", true, shortValue, 2).code(),
            32773u);
  EXPECT_EQ(model->State().nvm.jamCount, 2u);
  ASSERT_TRUE(CallWithU32(handle, ZELLLD_CC_RESET_SCANNER_COUNTER, L"/ZELScanner/ADFJamCount", 0).ok);
  EXPECT_EQ(model->State().nvm.jamCount, 0u);
  EXPECT_EQ(model->State().nvm.padScanCount, 1520u);  // the other counters stay
  ASSERT_TRUE(CallWithU32(handle, ZELLLD_CC_RESET_SCANNER_COUNTER, L"/ZELScanner/SeparationRollerScanCount", 0).ok);
  EXPECT_EQ(model->State().nvm.padScanCount, 0u);
  CallResult info = Call(handle, ZELLLD_CC_INFO);
  EXPECT_NE(info.out.find(L"<ADFJamCount>0</ADFJamCount>"), std::wstring::npos);
}

TEST_F(SessionTest, SettingsDocumentsAndATimerChange) {
  void* handle = Open();
  CallResult current = Call(handle, ZELLLD_CC_GET_CURRENT);
  ASSERT_TRUE(current.ok);
  EXPECT_NE(current.out.find(L"SleepTimeout"), std::wstring::npos);
  CallResult supported = Call(handle, ZELLLD_CC_GET_SUPPORTED);
  ASSERT_TRUE(supported.ok);
  EXPECT_NE(supported.out.find(L"LMN45SIM0001"), std::wstring::npos);  // device data written in

  device->ClearTranscript();
  const std::wstring change =
      L"<Scanner><HardwareSettings><SleepTimeout><Range><Value>45</Value></Range></SleepTimeout>"
      L"</HardwareSettings></Scanner>";
  CallResult set = Call(handle, ZELLLD_CC_SET_CURRENT, change.c_str());
  EXPECT_TRUE(set.code() == 0 || set.code() == 0x800C) << ::testing::PrintToString(set.result);
  EXPECT_EQ(model->State().nvm.powerSavingTime, 45);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
  CallResult after = Call(handle, ZELLLD_CC_GET_CURRENT);
  EXPECT_NE(after.out.find(L">45<"), std::wstring::npos);
}

TEST_F(SessionTest, SettingsWithoutTimersSendNothing) {
  void* handle = Open();
  device->ClearTranscript();
  CallResult set = Call(handle, ZELLLD_CC_SET_CURRENT, L"<Scanner/>");
  EXPECT_TRUE(set.code() == 0 || set.code() == 0x800C) << ::testing::PrintToString(set.result);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(SessionTest, ButtonPressReachesThePoll) {
  WaitForThreadsInRealTime();
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  // The button thread waits on its own handle of the device.
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  const BYTE record[16] = {0xC2, 2, 3, 0, 0, 0, 4};
  device->SendEvent(record, sizeof record);
  std::wstring buttons;
  ASSERT_TRUE(WaitFor([&] {
    CallResult poll = Call(handle, ZELLLD_CC_POLL_BUTTONS);
    EXPECT_TRUE(poll.ok);
    buttons = poll.out;
    return buttons != L"<Buttons>\r\n</Buttons>";
  })) << "the press never reached the poll";
  EXPECT_EQ(buttons,
            L"<Buttons>\r\n<Button ID=\"2\">\r\n<Event Function=\"4\">Long</Event>\r\n"
            L"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button2\"]]]></XPath>\r\n</Button>\r\n"
            L"<Button ID=\"3\">\r\n<Event Function=\"4\">Long</Event>\r\n"
            L"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button3\"]]]></XPath>\r\n</Button>\r\n"
            L"</Buttons>");
  EXPECT_EQ(Call(handle, ZELLLD_CC_POLL_BUTTONS).out, L"<Buttons>\r\n</Buttons>");
}

// Presses sent close together reach the polls one by one, in the order pressed: the device keeps
// each press until the one before it was polled.
TEST_F(SessionTest, ABurstOfPressesReachesThePollsPressByPress) {
  WaitForThreadsInRealTime();
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  const BYTE burst[3][16] = {{0x81, 2, 0, 0, 0, 0, 1}, {0x81, 3, 0, 0, 0, 0, 2}, {0xC1, 2, 0, 0, 0, 0, 3}};
  for (const auto& record : burst) device->SendEvent(record, sizeof record);
  std::vector<std::wstring> seen;
  ASSERT_TRUE(WaitFor([&] {
    CallResult poll = Call(handle, ZELLLD_CC_POLL_BUTTONS);
    EXPECT_TRUE(poll.ok);
    if (poll.out != L"<Buttons>\r\n</Buttons>") {
      const size_t id = poll.out.find(L"<Button ID=");
      const size_t event = poll.out.find(L"<Event");
      const size_t end = poll.out.find(L"</Event>");
      seen.push_back(poll.out.substr(id, poll.out.find(L'>', id) - id + 1) + poll.out.substr(event, end - event));
    }
    return seen.size() == 3;
  })) << seen.size() << " of the three presses reached the polls";
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"<Button ID=\"2\"><Event Function=\"1\">Short",
                                             L"<Button ID=\"3\"><Event Function=\"2\">Short",
                                             L"<Button ID=\"2\"><Event Function=\"3\">Long"}));
}

TEST_F(SessionTest, PollButtonByXPath) {
  WaitForThreadsInRealTime();
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  const BYTE record[16] = {0x82, 2, 3, 0, 0, 0, 1};
  device->SendEvent(record, sizeof record);
  DWORD state = 0;
  size_t size = 4;
  const wchar_t* button3 = L"/Scanner/Buttons/List/Item[@ID=\"Button3\"]";
  ASSERT_TRUE(WaitFor([&] {
    size = 4;
    EXPECT_TRUE(Call(handle, ZELLLD_CC_POLL_BUTTON, button3, true, nullptr, 0, reinterpret_cast<BYTE*>(&state), &size).ok);
    return state != 0;
  })) << "the press of button 3 never reached the poll";
  EXPECT_EQ(state, 1u);
  Call(handle, ZELLLD_CC_POLL_BUTTON, button3, true, nullptr, 0, reinterpret_cast<BYTE*>(&state), &size);
  EXPECT_EQ(state, 0u);  // cleared
  // Button 2 is still pending.
  CallResult all = Call(handle, ZELLLD_CC_POLL_BUTTONS);
  EXPECT_NE(all.out.find(L"<Button ID=\"2\">"), std::wstring::npos);
  EXPECT_EQ(all.out.find(L"<Button ID=\"3\">"), std::wstring::npos);
}

TEST_F(SessionTest, IndicatorsControlsAndSensors) {
  void* handle = Open();
  ASSERT_TRUE(Lock(handle, 0).ok);
  const wchar_t* segment = L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
  EXPECT_EQ(CallWithU32(handle, ZELLLD_CC_SET_INDICATOR, segment, 10).code(), 0x8006u);
  ASSERT_TRUE(CallWithU32(handle, ZELLLD_CC_SET_INDICATOR, segment, 9).ok);
  EXPECT_EQ(model->LedValue(), 9);
  BYTE shortValue[2] = {1, 0};
  EXPECT_EQ(Call(handle, ZELLLD_CC_SET_INDICATOR, segment, true, shortValue, 2).code(), 32773u);

  model->SetUnitCondition(1, sim::SenseCondition{});
  DWORD state = 5;
  size_t size = 4;
  CallResult bad = Call(handle, ZELLLD_CC_POLL_SENSOR, L"//Sensors//Item[@ID=\"Ultrasonic\"]", true, nullptr, 0,
                        reinterpret_cast<BYTE*>(&state), &size);
  EXPECT_EQ(bad.code(), 0x8006u) << ::testing::PrintToString(bad.result);
  EXPECT_EQ(size, 0u);
}

TEST_F(SessionTest, ControlsAndIndicatorReadsNeedTheLock) {
  void* handle = Open();
  const wchar_t* lamp = L"//Controls//Item[@Type=\"Lamp\"]";
  const wchar_t* segment = L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
  EXPECT_EQ(CallWithU32(handle, ZELLLD_CC_EXEC_CONTROL, lamp, 1).code(), 0x8007u);
  ASSERT_TRUE(Lock(handle, 0).ok);
  device->ClearTranscript();
  CallResult lampOn = CallWithU32(handle, ZELLLD_CC_EXEC_CONTROL, lamp, 1);
  EXPECT_TRUE(lampOn.ok) << ::testing::PrintToString(lampOn.result);
  EXPECT_TRUE(Commands().empty());  // nothing to send on this model
  std::array<BYTE, 16> status{};
  status[6] = 7;
  model->SetButtonStatus(status);
  DWORD value = 0;
  size_t size = 4;
  CallResult read = Call(handle, ZELLLD_CC_GET_INDICATOR, segment, true, nullptr, 0, reinterpret_cast<BYTE*>(&value), &size);
  EXPECT_TRUE(read.ok) << ::testing::PrintToString(read.result);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(size, 4u);
  BYTE background[16];
  size = sizeof background;
  EXPECT_EQ(Call(handle, ZELLLD_CC_GET_BACKGROUND_DATA, nullptr, true, nullptr, 0, background, &size).code(), 0x8007u);
  EXPECT_EQ(Call(handle, ZELLLD_CC_GET_BACKGROUND_DATA, nullptr, true, nullptr, 0, nullptr, &size).code(), 0x8005u);
}

// The claim (the scanner's button-thread event) is given back once when the thread stops, by
// whichever of the thread's end and the close comes first. Another process that takes it in
// between (held here at the point where the thread has given it back) must keep it: the close
// must not set it a second time.
TEST_F(SessionTest, ClosingTheLastObjectStopsTheButtonThreadAndGivesTheClaimBackOnce) {
  WaitForThreadsInRealTime();
  void* first = Open();
  void* second = Open();
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  HANDLE claim = OpenEventW(EVENT_ALL_ACCESS, FALSE, ButtonThreadEventName(path).c_str());
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(WaitForSingleObject(claim, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the running thread holds it";
  Close(first);
  EXPECT_EQ(device->PendingRequests(sim::SimOperation::WaitEvent), 1u);  // still running

  TestPoints points;
  points.Hold("ButtonsThread.ClaimReleased");
  std::thread closer([&] { Close(second); });
  ASSERT_TRUE(points.WaitPassed("ButtonsThread.ClaimReleased")) << "the thread never gave the claim back";
  EXPECT_EQ(WaitForSingleObject(claim, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "another process takes it";
  points.Release("ButtonsThread.ClaimReleased");
  closer.join();
  EXPECT_EQ(device->PendingRequests(sim::SimOperation::WaitEvent), 0u);
  EXPECT_EQ(WaitForSingleObject(claim, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the close gave it back again";
  CloseHandle(claim);
}

// A button thread that cannot open its own handle of the device says so in the log, and the
// open goes on without it.
TEST_F(SessionTest, AButtonThreadThatCannotOpenTheDeviceLogsItAndTheOpenGoesOn) {
  WaitForThreadsInRealTime();
  // The session's own open passes; the thread's open is refused.
  device->InjectFault({sim::SimOperation::Open, sim::SimFaultAction::Fail, ERROR_ACCESS_DENIED, 0, 1, 1});
  TestPoints points;
  points.Hold("ButtonsThread.Started");
  void* handle = nullptr;
  std::thread opener([&] { handle = Open(); });
  ASSERT_TRUE(points.WaitPassed("ButtonsThread.Started")) << "the open started no button thread";
  // The open's sink thread (there is no diagnostics server) has ended and withdrawn the log
  // object once it is stopped; the test's log is published after that.
  StopDiagSinkThread();
  lmn45::testing::FakeLog log;
  log.SetFlags(L"ZEL LMN45 LLD", LEC_ERROR);
  lmn45::testing::PublishedLog published(&log);
  points.Release("ButtonsThread.Started");
  opener.join();
  ASSERT_NE(handle, nullptr);
  const std::vector<std::wstring> texts = log.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"ButtonsThread failed because CreateFile() failed"), texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_EQ(device->PendingRequests(sim::SimOperation::WaitEvent), 0u);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
}

// A close does its device work (here the release of a transfer, which the device keeps pending)
// without the device list's lock: a call on another device of the process goes on meanwhile.
TEST_F(SessionTest, CloseWorksOutsideTheDeviceListLock) {
  WaitForThreadsInRealTime();  // the pending release stays pending until the device goes
  void* closing = Open();
  void* other = Open();
  ASSERT_TRUE(Lock(closing, 0).ok);
  Object(closing)->m_ulStatus = ZELLLD_STATUS_TRANSFERRING;
  device->InjectFault({sim::SimOperation::Control, sim::SimFaultAction::PendForever, 0, 0, 0, 1});
  std::thread closer([&] { Close(closing); });
  const bool pending = WaitFor([&] { return device->PendingRequests(sim::SimOperation::Control) != 0; });
  EXPECT_TRUE(pending) << "the close's release never reached the device";
  std::atomic<bool> answered{false};
  std::thread caller([&] {
    EXPECT_EQ(Status(other), ZELLLD_STATUS_OPEN);
    answered = true;
  });
  EXPECT_TRUE(WaitFor([&] { return answered.load(); })) << "the other device's call waited for the close";
  EXPECT_EQ(device->PendingRequests(sim::SimOperation::Control), pending ? 1u : 0u) << "the close was still working";
  device->Unplug();  // the pending release fails; the close ends
  caller.join();
  closer.join();
  EXPECT_EQ(Call(closing, ZELLLD_CC_STATUS).code(), 32771u);
}

// The close gives the object and its list entry up itself: the call that closed it has no mark
// left to clear, so nothing is logged about a missing entry.
TEST_F(SessionTest, CloseLogsNoFailureToClearTheMarkOfTheClosedObject) {
  void* closing = Open();
  void* other = Open();  // keeps the list from emptying, which would stop the sink and the log
  ASSERT_NE(other, nullptr);
  lmn45::testing::FakeLog log;
  log.SetFlags(L"LMN45 LLD API", LEC_ERROR);
  lmn45::testing::PublishedLog published(&log);
  Close(closing);
  EXPECT_TRUE(log.Texts().empty()) << ::testing::PrintToString(log.Texts());
  EXPECT_EQ(Call(closing, ZELLLD_CC_STATUS).code(), 32771u);
}

}  // namespace
}  // namespace lmn45::driver::testing
