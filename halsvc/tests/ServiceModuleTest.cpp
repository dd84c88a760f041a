// The service module in the test's process: every service control and event type, the
// device-event match, NoButtonPoll, the main loop's reaping on the replaceable clock and the
// console handler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "halsvc/ZELHALClasses.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELHALEvents.h"
#include "platform/com/ConnectionPoint.h"
#include "halsvc/ZELHALServiceModule.h"
#include "halsvc/tests/DeviceEventRecord.h"
#include "halsvc/tests/ScriptedDriverFiles.h"
#include "platform/clock/Clock.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Sync.h"
#include "platform/system/ConsoleControl.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace lmn45::halsvc {
namespace {

// Names the same device as the instance id in TestIdentity. The name of the power-on event is made
// from this text too, so a change of the ids or the serial part has to be carried over to both.
constexpr wchar_t kSymbolicName[] =
    L"\\\\?\\usb#vid_0a82&pid_4600#SER01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// A module that records what it would tell the scanners and counts its reaping.
class RecordingModule : public CZELHALServiceModuleT {
 public:
  using CZELHALServiceModuleT::CZELHALServiceModuleT;
  using CZELHALServiceModuleT::PreLoop;
  // Notes the code first and then lets the real method run, so the tests see the module's normal
  // behaviour along with the record. The two overrides below work the same way.
  void NotifyAllLLDs(DWORD eventCode) override {
    notified.push_back(eventCode);
    CZELHALServiceModuleT::NotifyAllLLDs(eventCode);
  }
  void ForwardDeviceEvent(DWORD eventType, const std::wstring& name, REFCLSID clsid) override {
    forwarded.push_back(name);
    CZELHALServiceModuleT::ForwardDeviceEvent(eventType, name, clsid);
  }
  void ReapDeadClients() override {
    reapTicks.push_back(GetTickCount64());
    // The count is at least 1 here, so the default of 0 never stops the loop. With 3, the stop
    // event is set during the third reaping, which is still carried out before the loop can see
    // the event.
    if (reapTicks.size() == reapsBeforeStop) SetEvent(StopEvent());
    CZELHALServiceModuleT::ReapDeadClients();
  }
  std::vector<DWORD> notified;
  std::vector<std::wstring> forwarded;
  std::vector<ULONGLONG> reapTicks;
  size_t reapsBeforeStop = 0;
};

// The file name gives the instance its number and class; the device's two names are set by hand. A
// test passes another instance id when it wants to tell a match by that id from a match by the
// symbolic name.
InstanceIdentity TestIdentity(const wchar_t* deviceInstanceId = L"USB\\VID_0A82&PID_4600\\SER01") {
  InstanceIdentity identity;
  ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe", &identity);
  identity.symbolicName = kSymbolicName;
  identity.deviceInstanceId = deviceInstanceId;
  return identity;
}

// Reads the whole log of the instance in the current root. A log that does not exist yet gives the
// empty string. Lines add up over a test, so a search also sees what earlier rows logged.
std::string EventLogText() {
  std::ifstream file(lmn45::eventlog::EventLogPath(L"lmn45halsvc_0000_0"));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using testing::DeviceRecord;

// Each test gets a root of its own, and with it an empty registry and event log.
class ServiceModuleTest : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(ServiceModuleTest, EveryControlAndEventTypeAnswersAndNotifiesAsListed) {
  struct Case {
    DWORD control, eventType;
    DWORD result;
    std::vector<DWORD> notified;
    const char* logged;  // a line the event log must hold afterwards, or null
    bool stopSet;
  };
  // A power event is passed on as 0x4000 plus its type, so PBT_APMRESUMEAUTOMATIC (0x12) becomes
  // 0x4012, while a session change is passed on as the bare type. The remote connect and
  // disconnect, 3 and 4, are logged but not passed on. STOP notifies with 0 and sets the stop
  // event; SHUTDOWN sets the event without notifying.
  const Case cases[] = {
      {SERVICE_CONTROL_STOP, 0, NO_ERROR, {0}, nullptr, true},
      {SERVICE_CONTROL_PAUSE, 0, NO_ERROR, {}, nullptr, false},
      {SERVICE_CONTROL_CONTINUE, 0, NO_ERROR, {}, nullptr, false},
      {SERVICE_CONTROL_INTERROGATE, 0, NO_ERROR, {}, nullptr, false},
      {SERVICE_CONTROL_SHUTDOWN, 0, NO_ERROR, {}, nullptr, true},
      {6, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, nullptr, false},
      {10, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, nullptr, false},
      {SERVICE_CONTROL_POWEREVENT, PBT_APMSUSPEND, NO_ERROR, {0x4004}, nullptr, false},
      {SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMECRITICAL, NO_ERROR, {0x4006}, nullptr, false},
      {SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMEAUTOMATIC, NO_ERROR, {0x4012}, nullptr, false},
      {SERVICE_CONTROL_POWEREVENT, PBT_APMPOWERSTATUSCHANGE, NO_ERROR, {}, nullptr, false},
      {SERVICE_CONTROL_POWEREVENT, PBT_APMRESUMESUSPEND, NO_ERROR, {}, nullptr, false},
      {SERVICE_CONTROL_SESSIONCHANGE, 1, NO_ERROR, {1}, "WTS_CONSOLE_CONNECT", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 2, NO_ERROR, {2}, "WTS_CONSOLE_DISCONNECT", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 3, NO_ERROR, {}, "WTS_REMOTE_CONNECT", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 4, NO_ERROR, {}, "WTS_REMOTE_DISCONNECT", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 5, NO_ERROR, {5}, "WTS_SESSION_LOGON", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 6, NO_ERROR, {6}, "WTS_SESSION_LOGOFF", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 7, NO_ERROR, {7}, "WTS_SESSION_LOCK", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 8, NO_ERROR, {8}, "WTS_SESSION_UNLOCK", false},
      {SERVICE_CONTROL_SESSIONCHANGE, 9, NO_ERROR, {}, nullptr, false},
      {SERVICE_CONTROL_HARDWAREPROFILECHANGE, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, "Bad service request", false},
      {200, 0, ERROR_CALL_NOT_IMPLEMENTED, {}, "Bad service request", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "control " << c.control << " type " << c.eventType);
    // A new module for each row starts with an empty record and a stop event that is not set, so
    // nothing carries over from a STOP row.
    RecordingModule module(TestIdentity());
    EXPECT_EQ(module.HandlerEx(c.control, c.eventType, nullptr), c.result);
    EXPECT_EQ(module.notified, c.notified);
    if (c.logged) {
      EXPECT_NE(EventLogText().find(c.logged), std::string::npos);
    }
    // A timeout of 0 only asks for the state of the event and does not wait.
    EXPECT_EQ(WaitForSingleObject(module.StopEvent(), 0) == WAIT_OBJECT_0, c.stopSet);
  }
  // STOP reports STOP_PENDING; SHUTDOWN does not.
  RecordingModule stopped(TestIdentity());
  stopped.HandlerEx(SERVICE_CONTROL_STOP, 0, nullptr);
  EXPECT_EQ(stopped.Status().dwCurrentState, SERVICE_STOP_PENDING);
  RecordingModule shutDown(TestIdentity());
  shutDown.HandlerEx(SERVICE_CONTROL_SHUTDOWN, 0, nullptr);
  EXPECT_NE(shutDown.Status().dwCurrentState, SERVICE_STOP_PENDING);
}

TEST_F(ServiceModuleTest, DeviceEventsMatchTheSymbolicOrInstanceName) {
  struct Case {
    std::wstring name;
    const wchar_t* deviceInstanceId;
    bool matches;
  };
  // A name matches if it equals the symbolic name or the instance id, in both cases without regard
  // to case. The instance id x in the second and third rows rules out a match by that id, so the
  // result there rests on the symbolic name alone. An empty name matches nothing, not even an
  // empty instance id.
  const Case cases[] = {
      {kSymbolicName, L"USB\\VID_0A82&PID_4600\\SER01", true},
      {L"\\\\?\\USB#VID_0A82&PID_4600#SER01#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}", L"x", true},  // case only
      {L"\\\\?\\usb#vid_0a82&pid_4600#OTHER#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", L"x", false},
      {L"ROOT\\IMAGE\\0001", L"root\\image\\0001", true},  // not USB: the instance id
      {L"ROOT\\IMAGE\\0001", L"", false},
      {L"", L"", false},
      {L"", L"USB", false},
      {L"USB\\VID_0A82&PID_4600\\SER01", L"usb\\vid_0a82&pid_4600\\ser01", true},  // USB, instance id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.name.begin(), c.name.end()));
    // Only the instance id varies from row to row; the symbolic name is always kSymbolicName.
    RecordingModule module(TestIdentity(c.deviceInstanceId));
    EXPECT_EQ(module.DeviceEventMatches(c.name), c.matches);
  }
}

TEST_F(ServiceModuleTest, AMatchedArrivalSignalsThePowerOnEventAndARemovalResetsIt) {
  struct Case {
    DWORD eventType;
    std::wstring name;
    DWORD deviceType;
    GUID classGuid;
    bool signalledBefore, signalledAfter;
    std::vector<DWORD> notified;
    std::wstring forwarded;
  };
  const GUID otherClass = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // An arrival sets the event; a completed removal resets it, and so does a failed query for
  // removal. These three are passed on under their own event type. A pending removal and the
  // arrival of another device are forwarded but neither notify nor touch the event. With another
  // device type or interface class the name is not taken from the record, and the forward carries
  // an empty one.
  const Case cases[] = {
      {DBT_DEVICEARRIVAL, kSymbolicName, DBT_DEVTYP_DEVICEINTERFACE, GUID_DEVINTERFACE_IMAGE, false, true, {0x8000}, kSymbolicName},
      {DBT_DEVICEREMOVECOMPLETE, kSymbolicName, DBT_DEVTYP_DEVICEINTERFACE, GUID_DEVINTERFACE_IMAGE, true, false, {0x8004}, kSymbolicName},
      {DBT_DEVICEQUERYREMOVEFAILED, kSymbolicName, DBT_DEVTYP_DEVICEINTERFACE, GUID_DEVINTERFACE_IMAGE, true, false, {0x8002}, kSymbolicName},
      {DBT_DEVICEARRIVAL, L"\\\\?\\usb#other", DBT_DEVTYP_DEVICEINTERFACE, GUID_DEVINTERFACE_IMAGE, false, false, {}, L"\\\\?\\usb#other"},
      {DBT_DEVICEARRIVAL, kSymbolicName, DBT_DEVTYP_HANDLE, GUID_DEVINTERFACE_IMAGE, false, false, {}, L""},
      {DBT_DEVICEARRIVAL, kSymbolicName, DBT_DEVTYP_DEVICEINTERFACE, otherClass, false, false, {}, L""},
      {DBT_DEVICEREMOVEPENDING, kSymbolicName, DBT_DEVTYP_DEVICEINTERFACE, GUID_DEVINTERFACE_IMAGE, true, true, {}, kSymbolicName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.eventType << " " << std::string(c.name.begin(), c.name.end()));
    RecordingModule module(TestIdentity());
    // The event has to exist before the handler runs, since both the state set beforehand and the
    // check afterwards go through its handle.
    ASSERT_TRUE(module.CreateOnlineEvent());
    if (c.signalledBefore) SetEvent(module.OnlineEvent());
    std::vector<BYTE> record = DeviceRecord(c.name, c.deviceType, c.classGuid);
    EXPECT_EQ(module.HandlerEx(SERVICE_CONTROL_DEVICEEVENT, c.eventType, record.data()), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(WaitForSingleObject(module.OnlineEvent(), 0) == WAIT_OBJECT_0, c.signalledAfter);
    EXPECT_EQ(module.notified, c.notified);
    // The vector compared with has one entry in each row, so an event must be forwarded exactly
    // once, also when its name is empty. No own scanner has been created here, and the forward is
    // still called.
    EXPECT_EQ(module.forwarded, std::vector<std::wstring>{c.forwarded});
  }
}

TEST_F(ServiceModuleTest, ThePowerOnEventIsNamedAsTheDriverLooksForIt) {
  RecordingModule module(TestIdentity());
  ASSERT_TRUE(module.CreateOnlineEvent());
  // The name is built from the symbolic name: the ids in capitals with the & turned into an
  // underscore, then # and the serial part, between ZEL_ and _ON. The class GUID is left out. With
  // another spelling OpenEventW would find no event.
  HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\ZEL_VID_0A82_PID_4600#SER01_ON");
  ASSERT_NE(opened, nullptr);
  // The event starts out not signalled; it takes an arrival to set it.
  EXPECT_EQ(WaitForSingleObject(opened, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(opened);
  InstanceIdentity unnamed = TestIdentity();
  // Without vid_ and pid_ in the symbolic name there is nothing to build the event's name from.
  // The creation then fails and the handle stays null.
  unnamed.symbolicName = L"\\\\?\\root#image#0001";
  RecordingModule withoutMarkers(unnamed);
  EXPECT_FALSE(withoutMarkers.CreateOnlineEvent());
  EXPECT_EQ(withoutMarkers.OnlineEvent(), nullptr);
}

TEST_F(ServiceModuleTest, NoButtonPollExactly17527MeansNoOwnScanner) {
  struct Case {
    bool present;
    DWORD type;
    DWORD value;
    bool ownScanner;
  };
  // The value has to be a REG_DWORD of exactly 17527, which is 0x4477 in hexadecimal. One less, no
  // value at all, or the same four bytes stored as REG_BINARY leave the own scanner in place.
  const Case cases[] = {
      {false, REG_DWORD, 0, true},        {true, REG_DWORD, 17527, false}, {true, REG_DWORD, 17526, true},
      {true, REG_DWORD, 0x4477, false},   {true, REG_DWORD, 1, true},      {true, REG_BINARY, 17527, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.present << " " << c.type << " " << c.value);
    // Each row starts without the key, so that the value of the row before cannot be read again by
    // a row that sets none.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"software\\Kestrelon\\ZEL");
    if (c.present) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"software\\Kestrelon\\ZEL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExW(key, L"NoButtonPoll", 0, c.type, reinterpret_cast<const BYTE*>(&c.value), sizeof(c.value));
      RegCloseKey(key);
    }
    RecordingModule module(TestIdentity());
    // The registry is read here, after the row's value has been written; the module itself is only
    // handed the result.
    module.CreateOwnScanner(ReadNoButtonPoll());
    EXPECT_EQ(module.OwnScanner() != nullptr, c.ownScanner);
    // With no own scanner device events are still matched but not forwarded to it.
    ASSERT_TRUE(module.CreateOnlineEvent());
    std::vector<BYTE> record = DeviceRecord(kSymbolicName);
    module.HandlerEx(SERVICE_CONTROL_DEVICEEVENT, DBT_DEVICEARRIVAL, record.data());
    EXPECT_EQ(WaitForSingleObject(module.OnlineEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  }
}

TEST_F(ServiceModuleTest, TheMainLoopReapsEvery2000MsWithoutInputAndEndsOnTheStopEvent) {
  lmn45::platform::clock::ManualClock clock;
  RecordingModule module(TestIdentity());
  // The third reaping sets the stop event, and this is what ends the loop below.
  module.reapsBeforeStop = 3;
  ULONGLONG start = GetTickCount64();
  module.RunMainLoop();
  ASSERT_EQ(module.reapTicks.size(), 3u);
  // No call here advances the clock, so the ticks move on with the loop's own waits. The three
  // reapings must fall at 2000, 4000 and 6000 ms after the start, with no drift between them.
  for (size_t i = 0; i < module.reapTicks.size(); ++i) EXPECT_EQ(module.reapTicks[i] - start, 2000u * (i + 1));
}

// Input that never stops (a call posted every 500 ms, as a steady stream of connections and
// calls is) does not put the reaping off: it still runs every 2000 ms.
TEST_F(ServiceModuleTest, TheMainLoopReapsEvery2000MsUnderSteadyInput) {
  lmn45::platform::clock::ManualClock clock;
  RecordingModule module(TestIdentity());
  MSG msg;
  // Looking for a message makes the system create the thread's message queue. Without a queue, a
  // message posted to the thread would be refused.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  const ULONGLONG start = GetTickCount64();
  constexpr int kCalls = 20;
  int calls = 0;
  // Each call moves the clock on by 500 ms and posts the next one, so the loop always finds input
  // waiting. The function refers to itself and to the counter by reference, which holds because
  // both outlive the loop.
  std::function<void()> next = [&] {
    clock.Advance(500);
    if (++calls < kCalls)
      lmn45::platform::PostThreadCall(GetCurrentThreadId(), next);
    else
      PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
  };
  lmn45::platform::PostThreadCall(GetCurrentThreadId(), next);
  module.RunMainLoop();
  EXPECT_EQ(calls, kCalls);
  // Twenty calls of 500 ms make 10000 ms, so reapings fall due at 2000, 4000, 6000, 8000 and 10000
  // ms. The last falls together with the quit message and may not run any more, hence at least
  // four.
  ASSERT_GE(module.reapTicks.size(), 4u);
  for (size_t i = 0; i < module.reapTicks.size(); ++i) EXPECT_EQ(module.reapTicks[i] - start, 2000u * (i + 1));
}

TEST_F(ServiceModuleTest, TheMainLoopEndsOnQuitAndDispatchesPostedCalls) {
  lmn45::platform::clock::ManualClock clock;
  RecordingModule module(TestIdentity());
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  bool ran = false;
  lmn45::platform::PostThreadCall(GetCurrentThreadId(), [&ran] { ran = true; });
  // The quit is posted behind the call, so the call has to run first although the end of the loop
  // is already in the queue.
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
  module.RunMainLoop();
  EXPECT_TRUE(ran);
  // The clock does not reach the first 2000 ms, so the loop ends without having reaped.
  EXPECT_TRUE(module.reapTicks.empty());
}

// A class object that cannot be registered: the pre-loop answers why (the exit code of a run
// that skips the loop), and nothing is offered.
TEST_F(ServiceModuleTest, APreLoopWhoseRegistrationFailsAnswersItsResult) {
  struct Case {
    const char* name;
    bool ownClass;
    HRESULT result;
  };
  // The first row keeps the instance's own class and fails for want of COM. The second has COM
  // ready, so that its failure can only come from the class that is not one of the instance's.
  const Case cases[] = {
      {"COM not initialised on the thread", true, CO_E_NOTINITIALIZED},
      {"no class of the instance", false, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceIdentity identity = TestIdentity();
    if (!c.ownClass) identity.clsid = GUID{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    RecordingModule module(identity);
    HRESULT result = S_OK;
    // COM is initialised per thread. A thread of its own makes sure that the first row starts
    // without it, whatever the test's thread has done.
    std::thread thread([&] {
      if (!c.ownClass) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      result = module.PreLoop();
      if (!c.ownClass) CoUninitialize();
    });
    thread.join();
    EXPECT_EQ(result, c.result);
    // The pre-loop must not report a running service when the registration fails, so the status
    // stays at its first value.
    EXPECT_EQ(module.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED)) << "nothing reported";
  }
}

TEST_F(ServiceModuleTest, TheConsoleHandlerTakesOnlyLogoff) {
  struct Case {
    DWORD type;
    BOOL handled;
    const char* logged;
  };
  // CTRL_LOGOFF_EVENT is 5 and shows up in the log as eight hexadecimal digits. FALSE for the
  // others hands them to the next console handler. All of them are logged, whether taken or not.
  const Case cases[] = {
      {CTRL_LOGOFF_EVENT, TRUE, "ConsoleHandlerRoutine dwCtrlType:00000005"},
      {0, FALSE, "ConsoleHandlerRoutine dwCtrlType:00000000"},
      {2, FALSE, "ConsoleHandlerRoutine dwCtrlType:00000002"},
  };
  for (const Case& c : cases) {
    RecordingModule module(TestIdentity());
    EXPECT_EQ(module.ConsoleHandlerRoutine(c.type), c.handled);
    EXPECT_NE(EventLogText().find(c.logged), std::string::npos);
  }
  EXPECT_NE(EventLogText().find("CTRL_LOGOFF_EVENT"), std::string::npos);
}

// A client part that notes on which thread its scanner was released.
class NotingPart : public CHALScannnerT {
 public:
  using CHALScannnerT::CHALScannnerT;
  // Notes the thread before the scanner is released. Thread ids are not 0, so a 0 in the field
  // means that no release has happened.
  void ReleaseScanner() override {
    releasedOn = GetCurrentThreadId();
    CHALScannnerT::ReleaseScanner();
  }
  DWORD releasedOn = 0;
};

// The id of a process that has ended.
DWORD DeadProcessId() {
  // The child leaves by _exit, which runs none of the exit handlers and flushes none of the
  // buffers it has copied from the test.
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and its id still counts as a
  // process.
  waitpid(child, nullptr, 0);
  return static_cast<DWORD>(child);
}

// Claims a process id for the part's scanner (code 35, in process).
void ClaimOwner(CHALScannnerT* part, DWORD processId) {
  // The scope gives access to the part's scanner and holds it for the length of this function, so
  // it is over again before a test starts to reap.
  CHALScannnerT::CallScope call(part);
  ASSERT_NE(call.Scanner(), nullptr);
  BSTR out = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  in.vt = VT_UI4;
  in.ulVal = processId;
  ASSERT_EQ(call.Scanner()->raw_Control(ZELHAL_CC_SET_PROCESS_ID, nullptr, &out, &in, &result), S_OK);
}

// Client objects live on apartments of their own: the reaping runs on whichever thread asks for
// it, releases a dead client's scanner there when no call runs on it, and otherwise leaves its
// deletion to the end of the call that another thread runs on it.
TEST_F(ServiceModuleTest, ADeadClientsScannerIsReleasedByWhoeverAsksButNotUnderAnotherThreadsCall) {
  RecordingModule module(TestIdentity());
  // Creating a part enters it into the module's client list. The parts are declared after the
  // module and are therefore destroyed before it.
  NotingPart idle(&module), busy(&module);
  ASSERT_TRUE(idle.CreateScanner(kSymbolicName, L"lmn45lld.dll"));
  ASSERT_TRUE(busy.CreateScanner(kSymbolicName, L"lmn45lld.dll"));
  const DWORD dead = DeadProcessId();
  ClaimOwner(&idle, dead);
  ClaimOwner(&busy, dead);
  ASSERT_EQ(module.ClientCount(), 2u);
  // The scope stays open across the reaping below, which is what makes this part the busy one.
  CHALScannnerT::CallScope call(&busy);  // a call of the busy part's client runs on this thread
  ASSERT_NE(call.Scanner(), nullptr);
  DWORD reaper = 0;
  // The reaping is done on another thread so that its id differs from that of the thread whose
  // call is running.
  std::thread worker([&module, &reaper] {
    reaper = GetCurrentThreadId();
    module.ReapDeadClients();
  });
  worker.join();
  // Both parts leave the list at once. For the busy one only the deletion of the scanner is put
  // off, not the release, which is why both note the reaper's thread.
  EXPECT_EQ(module.ClientCount(), 0u);
  EXPECT_EQ(idle.releasedOn, reaper);
  EXPECT_EQ(busy.releasedOn, reaper);
  // The busy part's scanner is still whole for the call that runs on it.
  EXPECT_EQ(call.Scanner()->GetOwnerProcessId(), dead);
  LONG status = 1;
  // The scanner still answers in the ordinary way: the call reaches the point where it needs the
  // driver and fails there.
  EXPECT_EQ(call.Scanner()->raw_UnlockScanner(&status), E_FAIL);  // no driver in this root
}

// The reaper deletes a dead client's scanner once it has let the client list go: while the
// scanner's close is in the driver (which a call of another thread may keep waiting, a call that
// in turn reaps), the list is free.
TEST_F(ServiceModuleTest, TheReaperClosesADeadClientsScannerWithTheClientListFree) {
  constexpr DWORD kCloseCode = 0x80000005u;
  ASSERT_TRUE(testing::PlaceScriptedDriver());
  RecordingModule module(TestIdentity());
  CHALScannnerT part(&module);
  // This test needs a driver that can be held in a call, so the scripted one is loaded by its full
  // path.
  ASSERT_TRUE(part.CreateScanner(kSymbolicName, testing::kScriptedDriverPath));
  {
    // The scanner is opened so that its deletion has something to close in the driver. The scope
    // has to end before the reaping: with a call still running, the deletion would be left to the
    // end of that call and not happen on the reaper's thread.
    CHALScannnerT::CallScope call(&part);
    ASSERT_NE(call.Scanner(), nullptr);
    BSTR out = nullptr;
    VARIANT in, result;
    VariantInit(&in);
    VariantInit(&result);
    ASSERT_EQ(call.Scanner()->raw_Control(ZELHAL_CC_OPEN, nullptr, &out, &in, &result), S_OK);
    ASSERT_TRUE(call.Scanner()->IsOpen());
  }
  ClaimOwner(&part, DeadProcessId());
  // A release file left in the folder would let the close pass at once, so it is removed before
  // the reaping starts.
  testing::HoldScriptedCalls();
  // The last true is the hang flag: the close is held until the release. Other codes have no line
  // and get the default answers.
  testing::SetScriptedAnswers({{kCloseCode, true, -1, "", "", true}});
  std::thread reaper([&module] { module.ReapDeadClients(); });
  // Runs on every way out, also when an ASSERT leaves the test early, since destroying a thread
  // that has not been joined ends the process. The release has to come before the join, because
  // the reaper is held in the close until then.
  struct JoinAtEnd {
    std::thread& thread;
    ~JoinAtEnd() {
      testing::ReleaseScriptedCalls();
      thread.join();
    }
  } joinAtEnd{reaper};
  // The driver records a call before it holds it. Once the line is there, the reaper is inside the
  // close, and the count below is taken at the right moment.
  ASSERT_TRUE(testing::WaitForScriptedCalls([](const std::vector<std::string>& calls) {
    for (const std::string& line : calls)
      if (testing::IsCallOf(line, kCloseCode)) return true;
    return false;
  }));
  // The async policy is needed: a deferred task would not start by itself, and wait_for would
  // never report it as ready.
  std::future<size_t> count = std::async(std::launch::async, [&module] { return module.ClientCount(); });
  ASSERT_EQ(count.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the client list is held while the close waits";
  // The dead client is out of the list before its scanner has finished closing.
  EXPECT_EQ(count.get(), 0u);
}

TEST_F(ServiceModuleTest, AScannerReleasedWhileACallRunsOnItGoesWhenTheCallReturns) {
  RecordingModule module(TestIdentity());
  CHALScannnerT part(&module);
  ASSERT_TRUE(part.CreateScanner(kSymbolicName, L"lmn45lld.dll"));
  DWORD dead = DeadProcessId();
  ClaimOwner(&part, dead);
  {
    // Here the call and the reaping are on the same thread, as when a call reaps in its course.
    // The pointer taken from the scope may be used until the scope ends.
    CHALScannnerT::CallScope call(&part);
    CZELHALScanner* scanner = call.Scanner();
    ASSERT_NE(scanner, nullptr);
    module.ReapDeadClients();  // the owner is dead: released, but the call still holds it
    EXPECT_EQ(module.ClientCount(), 0u);
    EXPECT_EQ(scanner->GetOwnerProcessId(), dead);  // still a live object
    LONG status = 1;
    EXPECT_EQ(scanner->raw_UnlockScanner(&status), E_FAIL);  // no driver in this root
    // The release takes effect for new calls right away, even while the first scope keeps the old
    // scanner alive.
    CHALScannnerT::CallScope nested(&part);
    EXPECT_EQ(nested.Scanner(), nullptr) << "a released scanner takes no new calls";
  }
  // The end of the first scope does not bring the scanner back; the part stays without one.
  CHALScannnerT::CallScope after(&part);
  EXPECT_EQ(after.Scanner(), nullptr);
}

TEST_F(ServiceModuleTest, TheInstanceClassOffersTheHalItsDispatchAndTheEventsPoint) {
  RecordingModule module(TestIdentity());
  EXPECT_EQ(ClassObjectOf(GUID_NULL), nullptr);
  // Each of the ten instance classes has a class object, not just the class of this module's
  // instance. The null GUID has none.
  for (int digit = 0; digit < 10; ++digit) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(kInstanceClasses[digit].clsid, &clsid), S_OK);
    EXPECT_NE(ClassObjectOf(clsid), nullptr) << digit;
  }
  IClassFactory* factory = ClassObjectOf(module.Identity().clsid);
  ASSERT_NE(factory, nullptr);
  IZELHAL* hal = nullptr;
  // Creating the object enters one client into the module's list, and its last release takes it
  // out again.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&hal)), S_OK);
  EXPECT_EQ(module.ClientCount(), 1u);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(hal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  // GetIDsOfNames takes pointers to characters that are not const, so the name is a local array
  // and not a literal.
  wchar_t name[] = L"UnlockScanner";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);
  dispatch->Release();
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(hal->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(IID_IZELHALEvents, &point), S_OK);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualGUID(iid, IID_IZELHALEvents));
  point->Release();
  IConnectionPoint* none = nullptr;
  // The container offers a point for the events interface but not for IZELHAL, which clients call
  // and do not receive.
  EXPECT_EQ(container->FindConnectionPoint(IID_IZELHAL, &none), CONNECT_E_NOCONNECTION);
  container->Release();
  // Without a driver in this root the driver's codes fail; extended codes are not implemented.
  BSTR out = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  // Code 15 is answered without the driver, code 4 needs it and fails, and 0x80000004 is refused
  // as an extended code. The cast is there because the parameter is signed. Without a place for
  // the output string even code 15 fails.
  EXPECT_EQ(hal->raw_Control(15, nullptr, &out, &in, &result), S_OK);
  EXPECT_EQ(hal->raw_Control(4, nullptr, &out, &in, &result), E_FAIL);
  EXPECT_EQ(hal->raw_Control(static_cast<LONG>(0x80000004u), nullptr, &out, &in, &result), E_NOTIMPL);
  EXPECT_EQ(hal->raw_Control(15, nullptr, nullptr, &in, &result), E_FAIL);
  // The missing lock is reported although both pointers are null, so the lock is checked ahead of
  // them.
  EXPECT_EQ(hal->raw_Read(nullptr, nullptr, 3), ZELHAL_E_NOT_LOCKED) << "a read needs the lock";
  // The 7 is a marker: it shows that a refused lock has not written to the status.
  LONG status = 7;
  EXPECT_EQ(hal->raw_LockScanner(0, &status, 5000), E_INVALIDARG);
  EXPECT_EQ(status, 7) << "lPID 0 leaves the status alone";
  EXPECT_EQ(hal->raw_LockScanner(1, &status, 5000), E_FAIL) << "no driver in this root";
  hal->Release();
  // The count only falls to 0 if every interface taken above has been released, since each of them
  // keeps the object alive.
  EXPECT_EQ(module.ClientCount(), 0u);
}

}  // namespace
}  // namespace lmn45::halsvc
