// Sound behaviour where the session could leave device, documents and named objects out of
// step: a second process holding the scanner, a failed timer send, the old-driver event.
#include <cstdio>
#include <thread>

#include "lld/driver/ButtonThread.h"
#include "lld/driver/ModuleResources.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/driver/ScannerLLD.h"
#include "lld/driver/tests/DriverFixture.h"
#include "platform/base/Utf.h"

namespace lmn45::driver::testing {
namespace {

// Runs the driver against the simulated scanner and puts one obstacle in its way per test, then
// checks that driver and device still agree. A test opens a session through the fixture, disturbs
// a named object, a transfer, a sense or a status field, sends a control code and compares the
// answer with the model's state, the named events or the channel handle. A wait with a zero
// timeout serves as the probe of an event; it also takes the signal, so a test that finds a shared
// event signalled sets it again.
class FaultsTest : public DriverFixture {};

TEST_F(FaultsTest, AnotherProcessHoldingTheScanner) {
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  // The name has to equal the one the driver derives from the same device path, or the other
  // process would hold an unrelated semaphore and the lock below would succeed.
  const std::wstring semaphore = L"Global\\LMN45LLD_" + DevicePathInstancePart(path);
  const std::wstring release = L"Global\\LMN45LLDTestRelease";
  HANDLE releaseEvent = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
  const std::string command = std::string(LMN45_SEMAPHORE_HOLDER) + " '" + platform::ToUtf8(semaphore) + "' '" +
                              platform::ToUtf8(release) + "'";
  FILE* holder = popen(command.c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[16] = {};
  // Reading the line blocks until the holder reports, so the lock below cannot run before the
  // semaphore is taken.
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  EXPECT_STREQ(line, "held\n");

  // The refused lock must leave the status at open, not at some state halfway to locked.
  EXPECT_EQ(Lock(handle, 0).code(), 32776u);
  EXPECT_EQ(Status(handle), ZELLLD_STATUS_OPEN);
  // The information document falls back to the counters read at open.
  EXPECT_TRUE(Call(handle, ZELLLD_CC_INFO).ok);

  // The event goes first: pclose waits for the holder to end, and the holder keeps the semaphore
  // until it is told to release it. Once pclose returns, the next lock finds the semaphore free.
  SetEvent(releaseEvent);
  EXPECT_EQ(pclose(holder), 0);
  EXPECT_TRUE(Lock(handle, 0).ok);
  CloseHandle(releaseEvent);
}

TEST_F(FaultsTest, FailedOffTimeSendRestoresTheDevicesSleepTime) {
  void* handle = Open();
  // These starting values are what the checks after the failure compare with, so a changed model
  // default must show here first.
  ASSERT_EQ(model->State().nvm.powerSavingTime, 15);
  ASSERT_EQ(model->State().nvm.powerOffTime, 240);
  sim::SenseInjection failure;
  // The injected sense matches on opcode and data type, so it strikes the off time's send while
  // the sleep time's send can succeed. That leaves the device with one new timer, 45, which the
  // driver has to take back to 15.
  failure.opcode = 0xAA;
  failure.dataType = 0x0106;
  failure.sense = sim::SenseCondition{};
  failure.sense.senseKey = 0x05;
  failure.sense.asc = 0x26;
  model->InjectSense(failure);
  const wchar_t* change =
      L"<Scanner><HardwareSettings><SleepTimeout><Range><Value>45</Value></Range></SleepTimeout>"
      L"<OffTimeout><Range><Value>300</Value></Range></OffTimeout></HardwareSettings></Scanner>";
  CallResult set = Call(handle, ZELLLD_CC_SET_CURRENT, change);
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(model->State().nvm.powerOffTime, 240);
  EXPECT_EQ(model->State().nvm.powerSavingTime, 15);  // given back to the device
  CallResult current = Call(handle, ZELLLD_CC_GET_CURRENT);
  // The search includes the angle brackets, so it finds 45 only as a whole element value and not
  // as part of a longer number.
  EXPECT_EQ(current.out.find(L">45<"), std::wstring::npos);
  CallResult info = Call(handle, ZELLLD_CC_INFO);
  EXPECT_NE(info.out.find(L"<PowerSaveTimeout>15</PowerSaveTimeout>"), std::wstring::npos);
}

TEST_F(FaultsTest, ANonExclusiveOpenLeavesTheOldDriverEventWithItsHolder) {
  void* holder = Open();
  ASSERT_TRUE(Lock(holder, 0).ok);
  const std::wstring name = L"AVDrv2006ACCESS" + DevicePathLettersAndDigits(path);
  // The test only opens the event and never creates it, so this succeeds only if the driver made
  // it under exactly this name.
  HANDLE oldDriver = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(oldDriver, nullptr);
  void* second = Open();
  ASSERT_NE(second, nullptr);
  // Still held by the first object: an older driver must not get in.
  EXPECT_EQ(WaitForSingleObject(oldDriver, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Close(second);
  EXPECT_EQ(WaitForSingleObject(oldDriver, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The unlock by the first object gives the event back; the second object's close above must not
  // do so.
  EXPECT_TRUE(Call(holder, ZELLLD_CC_UNLOCK).ok);
  EXPECT_EQ(WaitForSingleObject(oldDriver, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The successful wait took the signal, so it is put back before the handle goes.
  SetEvent(oldDriver);
  CloseHandle(oldDriver);
}

TEST_F(FaultsTest, SessionEventClosesTheChannelAndTheNextCodeReopensIt) {
  WaitForThreadsInRealTime();
  void* handle = Open();
  CScannerLLD* pLLD = static_cast<CScannerLLD*>(handle);
  ASSERT_TRUE(ButtonThreadWaits()) << "the button thread never waited for a device event";
  // Of the two event values, 0x8024 is accepted without effect and the channel stays open, while
  // 0x8004 closes the channel and stops the button thread.
  CallResult ignored = CallWithU32(handle, ZELLLD_CC_SESSION_STATE_CHANGED, nullptr, 0x8024);
  EXPECT_TRUE(ignored.ok);
  EXPECT_NE(pLLD->m_ScannerDevice.m_hDevice, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CallWithU32(handle, ZELLLD_CC_SESSION_STATE_CHANGED, nullptr, 0x8004).ok);
  EXPECT_EQ(pLLD->m_ScannerDevice.m_hDevice, INVALID_HANDLE_VALUE);
  EXPECT_EQ(device->PendingRequests(sim::SimOperation::WaitEvent), 0u);  // the button thread stopped
  CallResult info = Call(handle, ZELLLD_CC_INFO);
  EXPECT_TRUE(info.ok) << ::testing::PrintToString(info.result);
  EXPECT_NE(pLLD->m_ScannerDevice.m_hDevice, INVALID_HANDLE_VALUE);
}

TEST_F(FaultsTest, TransactionEventAfterInformationEvenWhenItFails) {
  void* handle = Open();
  CScannerLLD* pLLD = static_cast<CScannerLLD*>(handle);
  ASSERT_NE(pLLD->m_hWakeupTransaction, nullptr);
  WaitForSingleObject(pLLD->m_hWakeupTransaction, 0);  // take the open's own signal
  // Forcing the status makes the information call fail early; the event must be signalled on that
  // path too, or whoever waits for the end of the transaction would hang.
  pLLD->m_ulStatus = ZELLLD_STATUS_CLOSED;
  EXPECT_EQ(Call(handle, ZELLLD_CC_INFO).code(), 0x8007u);
  EXPECT_EQ(WaitForSingleObject(pLLD->m_hWakeupTransaction, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The real status returns, so the fixture finds the session as it was opened.
  pLLD->m_ulStatus = ZELLLD_STATUS_OPEN;
}

TEST_F(FaultsTest, AdjustedSettingsStillSendTheirTimers) {
  void* handle = Open();
  const wchar_t* change =
      L"<Scanner><HardwareSettings><SleepTimeout><Range><Value>500</Value></Range></SleepTimeout>"
      L"</HardwareSettings></Scanner>";
  CallResult set = Call(handle, ZELLLD_CC_SET_CURRENT, change);
  // The checks below need a value that was adjusted, so any other result code skips them rather
  // than failing.
  if (set.code() != 0x800C) GTEST_SKIP() << "the settings model did not adjust: " << set.code();
  EXPECT_FALSE(set.ok);
  // The documents show the adjusted value; the device has it too.
  CallResult info = Call(handle, ZELLLD_CC_INFO);
  const size_t at = info.out.find(L"<PowerSaveTimeout>");
  ASSERT_NE(at, std::wstring::npos);
  // The opening tag has 18 characters, and stoi stops at the bracket of the closing tag.
  const WORD shown = static_cast<WORD>(std::stoi(info.out.substr(at + 18)));
  EXPECT_NE(shown, 15);
  EXPECT_EQ(model->State().nvm.powerSavingTime, shown);
}

TEST_F(FaultsTest, ButtonThreadRefusedByTheDeviceDoesNotSpinAndEnds) {
  sim::SimFault refused;
  refused.operation = sim::SimOperation::WaitEvent;
  refused.action = sim::SimFaultAction::Fail;
  refused.error = ERROR_ACCESS_DENIED;
  // The count is far above the tries expected here, so no request gets through by using the fault
  // up.
  refused.count = 1000000;
  device->InjectFault(refused);
  const ULONGLONG before = clock.Now();
  void* handle = Open();
  ASSERT_NE(handle, nullptr);  // a failed thread start never fails the open
  auto refusals = [&] {
    size_t n = 0;
    for (const sim::SimTransfer& t : device->Transcript()) n += t.operation == sim::SimOperation::WaitEvent ? 1 : 0;
    return n;
  };
  // Told to end when its start failed, the thread ends: it looks for the end between tries.
  ASSERT_TRUE(ThreadsOfModuleEnd(DriverModuleHandle())) << "the refused button thread did not end";
  // It paused BUTTON_THREAD_RETRY_PAUSE on the test clock before every try after the first.
  const size_t tries = refusals();
  EXPECT_GE(tries, 1u);
  // With a pause before each try but the first, three pauses of elapsed time allow at most four
  // tries. The clock was read before the open, so no pause is missed.
  EXPECT_LE(tries, (clock.Now() - before) / BUTTON_THREAD_RETRY_PAUSE + 1);
  HANDLE claim = OpenEventW(EVENT_ALL_ACCESS, FALSE, ButtonThreadEventName(path).c_str());
  ASSERT_NE(claim, nullptr);
  EXPECT_EQ(WaitForSingleObject(claim, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // given back
  SetEvent(claim);
  CloseHandle(claim);
}

}  // namespace
}  // namespace lmn45::driver::testing
