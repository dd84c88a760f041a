// The own scanner's button worker against the real driver and an in-process simulated scanner:
// its start and stop on the session codes, each turn's driver calls (the 8-byte lock with its
// tag, the LCD profiles, the poll, the unlock), the presses turned into the scanning
// application's named events, the DisableButtons mask, the pause, and the 500/2000 ms waits on
// the test clock. Every driver call of the worker is recorded on its way to the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "halsvc/ButtonPoll.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/LcdProfiles.h"
#include "halsvc/ZELHALScannerBase.h"
#include "halsvc/tests/RealTimeWait.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "hosts/scanapp/testing/ProfileFixtures.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"
#include "platform/com/Com.h"
#include "platform/process/Toolhelp.h"
#include "platform/security/Sid.h"
#include "platform/security/Token.h"
#include "platform/thread/Thread.h"
#include "platform/clock/Clock.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/transport/SimDevice.h"

namespace lmn45::halsvc {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kFriendlyName[] = L"Kestrelon Lumerin N45";
constexpr wchar_t kDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";
constexpr wchar_t kModulePath[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe";
constexpr auto kBound = 30s;
// Thread starts and stops (the driver's button thread, the worker's start) get real time; the
// worker's turns get a short grace, so each 500 ms wait costs a few ms.
constexpr auto kThreadGrace = 60s;
constexpr auto kTurnGrace = 20ms;

struct DriverCall {
  DWORD code = 0;
  std::vector<BYTE> in;
  std::wstring text;  // the input string, "(null)" for none
  std::wstring out;   // the output string
  ULONGLONG tick = 0;
  BOOL ok = FALSE;
};

// Every driver call of the recording scanner, in order.
class CallLog {
 public:
  LLDControlFunction real = nullptr;

  void Add(DriverCall call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
    m_changed.notify_all();
  }
  std::vector<DriverCall> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }
  size_t Size() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls.size();
  }
  // Waits (bounded) until the calls from index `from` on satisfy pred; false when they never do.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, kBound, [&] { return pred(m_calls); });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<DriverCall> m_calls;
};

CallLog* g_log = nullptr;

using testing::WaitUntil;

BOOL RecordingControl(void* handle, DWORD code, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn, size_t inSize,
                      BYTE* pOut, size_t* outSize, BSTR* pstrResult) {
  DriverCall call;
  call.code = code;
  call.tick = GetTickCount64();
  if (pIn) call.in.assign(pIn, pIn + inSize);
  call.text = strIn ? strIn : L"(null)";
  call.ok = g_log->real(handle, code, strIn, pstrOut, pIn, inSize, pOut, outSize, pstrResult);
  if (pstrOut && *pstrOut) call.out.assign(*pstrOut, SysStringLen(*pstrOut));
  g_log->Add(std::move(call));
  return call.ok;
}

// An own scanner whose driver calls are recorded.
class RecordingScanner : public CZELHALScanner {
 public:
  RecordingScanner(IHALScannerParent* parent, const std::wstring& symbolicName, CallLog& log, bool own = true)
      : CZELHALScanner(parent, symbolicName, kDriverPath, own) {
    log.real = m_pControl;
    if (m_pControl) m_pControl = &RecordingControl;
  }
  bool Open() const { return IsOpen(); }
  void DropDevice() { Disconnect(); }
};

// The parent of the own scanner: counts the reaping, and runs a hook at the first one (the
// worker reaps once before it reports ready).
class TestParent : public IHALScannerParent {
 public:
  void ReleaseScanner() override {}
  void ReapDeadClients() override {
    ++reaps;
    if (onReap) onReap();
  }
  void DisableButtonPolling(CZELHALScannerBase*, DWORD) override {}
  void EnableButtonPolling(CZELHALScannerBase*) override {}
  std::atomic<int> reaps{0};
  std::function<void()> onReap;
};

std::wstring EventName(const wchar_t* tail) {
  return std::wstring(L"Global\\{63BCC72B-5320-4D12-9396-C1590E197874}!") + kFriendlyName + L"!" + tail;
}

// The scanning application's events, created as it creates them (auto-reset).
class AppEvents {
 public:
  AppEvents() {
    for (const wchar_t* button : {L"SIMPLEX", L"DUPLEX"}) {
      for (int n = 1; n <= 9; ++n) {
        int number = std::wstring(button) == L"DUPLEX" ? n + 8 : n - 1;
        std::wstring tail = std::wstring(button) + L":F" + std::to_wstring(n) + L"!" + std::to_wstring(number);
        Add(EventName(tail.c_str()));
      }
    }
    Add(EventName(L"Configure"));
  }
  ~AppEvents() {
    for (auto& [name, handle] : m_events) CloseHandle(handle);
  }
  void Remove(const std::wstring& name) {
    auto it = m_events.find(name);
    if (it != m_events.end()) {
      CloseHandle(it->second);
      m_events.erase(it);
    }
  }
  // The names of the events that are set, each reset by the look.
  std::vector<std::wstring> TakeSet() {
    std::vector<std::wstring> set;
    for (auto& [name, handle] : m_events)
      if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) set.push_back(name);
    return set;
  }

 private:
  void Add(const std::wstring& name) { m_events[name] = CreateEventW(nullptr, FALSE, FALSE, name.c_str()); }
  std::map<std::wstring, HANDLE> m_events;
};

class ButtonPollTest : public ::testing::Test {
 protected:
  ButtonPollTest() {
    ClearLcdProfileText();
    m_model = std::make_shared<sim::ScannerModel>();
    m_device = sim::SimDevice::Create(L"BTN0001", m_model);
    m_plug = std::make_unique<sim::SimInProcessPlug>(m_device);
    const std::wstring number = platform::pnp::EnsureDeviceKey(m_device->Identity());
    m_deviceKey = DeviceKeyPath(number);
    m_path = platform::usb::DeviceInterfacePath(m_device->Identity());
    m_powerOn = CreateEventW(nullptr, TRUE, TRUE, PowerOnEventName(m_path).c_str());
    m_clock.SetWaitGrace(kThreadGrace);
    m_parent.onReap = [this] { m_clock.SetWaitGrace(kTurnGrace); };
    g_log = &m_log;
    m_scanner = std::make_unique<RecordingScanner>(&m_parent, m_path, m_log);
    m_scanner->SetOwnContext(m_deviceKey, kModulePath);
  }
  ~ButtonPollTest() override {
    Stop();
    m_scanner.reset();
    g_log = nullptr;
    CloseHandle(m_powerOn);
  }

  void Start() {
    m_clock.SetWaitGrace(kThreadGrace);
    EXPECT_EQ(m_scanner->SessionStateChanged(0x8000), S_OK);
    m_clock.SetWaitGrace(kTurnGrace);
    ASSERT_TRUE(m_scanner->WorkerRuns());
  }
  void Stop() {
    m_clock.SetWaitGrace(kThreadGrace);
    m_scanner->SessionStateChanged(0);
    m_clock.SetWaitGrace(kTurnGrace);
  }
  void SetDisableButtons(DWORD mask) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Kestrelon\\LMN45", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"DisableButtons", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), sizeof(mask));
    RegCloseKey(key);
  }
  // Waits for `count` more calls of the code after the first `from` calls; their indices.
  std::vector<size_t> WaitForCalls(DWORD code, size_t from, size_t count) {
    std::vector<size_t> found;
    bool done = m_log.WaitFor([&](const std::vector<DriverCall>& calls) {
      found.clear();
      for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].code == code) found.push_back(i);
      return found.size() >= count;
    });
    EXPECT_TRUE(done) << "no " << count << " calls of 0x" << std::hex << code << " in time";
    return found;
  }
  // A press and the turn that reports it: the events that turn set and the wait that followed
  // it (the ticks from the turn's lock to the next lock).
  struct Turn {
    std::vector<std::wstring> set;
    ULONGLONG wait = 0;
  };
  Turn PressAndPoll(BYTE button, BYTE function, bool longPress, AppEvents& events) {
    const size_t mark = m_log.Size();
    m_model->PressButton(button, function, longPress);
    return NextPressTurn(mark, events);
  }
  Turn NextPressTurn(size_t mark, AppEvents& events) {
    size_t poll = 0;
    bool polled = m_log.WaitFor([&](const std::vector<DriverCall>& calls) {
      for (size_t i = mark; i < calls.size(); ++i) {
        if (calls[i].code == ZELLLD_CC_POLL_BUTTONS && calls[i].out.find(L"<Button ") != std::wstring::npos) {
          poll = i;
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(polled) << "the press was never polled";
    // The turn's lock, and the next turn's, after which this turn's events are set.
    std::vector<DriverCall> calls = m_log.Calls();
    size_t lock = poll;
    while (lock > 0 && calls[lock].code != ZELLLD_CC_LOCK) --lock;
    std::vector<size_t> next = WaitForCalls(ZELLLD_CC_LOCK, poll, 1);
    Turn turn;
    calls = m_log.Calls();
    if (!next.empty()) turn.wait = calls[next[0]].tick - calls[lock].tick;
    turn.set = events.TakeSet();
    return turn;
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  platform::clock::ManualClock m_clock;
  std::shared_ptr<sim::ScannerModel> m_model;
  std::shared_ptr<sim::SimDevice> m_device;
  std::unique_ptr<sim::SimInProcessPlug> m_plug;
  std::wstring m_deviceKey;
  std::wstring m_path;
  HANDLE m_powerOn = nullptr;
  CallLog m_log;
  TestParent m_parent;
  std::unique_ptr<RecordingScanner> m_scanner;
};

TEST_F(ButtonPollTest, TheWorkerStartsAndStopsOnTheSessionCodes) {
  struct Case {
    DWORD code;
    bool runsAfterFromStopped;
    bool runsAfterFromRunning;
  };
  const Case cases[] = {
      {0x8000, true, true},   {0x4006, true, true},   {0x4012, true, true},  // arrival, resume
      {0, false, false},      {0x4004, false, false}, {0x8004, false, false},  // stop, suspend, removal
      {0x8002, false, true},  {1, false, true},       {2, false, true},       {3, false, true},
      {4, false, true},       {5, false, true},       {6, false, true},       {7, false, true},
      {8, false, true},       {0x4000, false, true},  {0x4112, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.code);
    for (bool running : {false, true}) {
      if (running) Start();
      m_clock.SetWaitGrace(kThreadGrace);
      EXPECT_EQ(m_scanner->SessionStateChanged(c.code), S_OK);
      m_clock.SetWaitGrace(kTurnGrace);
      EXPECT_EQ(m_scanner->WorkerRuns(), running ? c.runsAfterFromRunning : c.runsAfterFromStopped);
      // The device is open exactly while the worker runs.
      EXPECT_EQ(m_scanner->Open(), m_scanner->WorkerRuns());
      Stop();
    }
  }
}

TEST_F(ButtonPollTest, ResumeCodesTellTheDriverAndAClientScannerPassesEveryCodeOn) {
  Start();
  for (DWORD code : {0x4006u, 0x4012u, 0x8000u, 1u}) {
    const size_t mark = m_log.Size();
    EXPECT_EQ(m_scanner->SessionStateChanged(code), S_OK);
    std::vector<DriverCall> calls = m_log.Calls();
    std::vector<std::vector<BYTE>> notices;
    for (size_t i = mark; i < calls.size(); ++i)
      if (calls[i].code == ZELLLD_CC_SESSION_STATE_CHANGED) notices.push_back(calls[i].in);
    if (code == 0x4006u || code == 0x4012u)
      EXPECT_EQ(notices, (std::vector<std::vector<BYTE>>{{0x12, 0x41, 0, 0}})) << code;
    else
      EXPECT_TRUE(notices.empty()) << code;
  }
  Stop();

  // A client scanner tells its driver each code as it is, while it has a device session.
  CallLog clientLog;
  g_log = &clientLog;
  TestParent part;
  {
    RecordingScanner client(&part, m_path, clientLog, false);
    ASSERT_FALSE(client.IsOwn());
    EXPECT_EQ(client.SessionStateChanged(5), S_OK);  // not open: nothing to tell
    EXPECT_EQ(clientLog.Size(), 0u);
    m_clock.SetWaitGrace(kThreadGrace);
    ASSERT_TRUE(client.Connect());
    for (DWORD code : {5u, 0x4004u, 0x8000u}) {
      const size_t mark = clientLog.Size();
      EXPECT_EQ(client.SessionStateChanged(code), S_OK);
      std::vector<DriverCall> calls = clientLog.Calls();
      ASSERT_EQ(calls.size(), mark + 1);
      EXPECT_EQ(calls[mark].code, ZELLLD_CC_SESSION_STATE_CHANGED);
      EXPECT_EQ(calls[mark].in, (std::vector<BYTE>{BYTE(code), BYTE(code >> 8), 0, 0}));
    }
    EXPECT_FALSE(client.WorkerRuns());
  }
  g_log = &m_log;
}

TEST_F(ButtonPollTest, AScannerReleasedWithItsWorkerRunningStopsItFirst) {
  {
    RecordingScanner other(&m_parent, m_path, m_log);
    other.SetOwnContext(m_deviceKey, kModulePath);
    m_clock.SetWaitGrace(kThreadGrace);
    ASSERT_EQ(other.SessionStateChanged(0x8000), S_OK);
    ASSERT_TRUE(other.WorkerRuns());
    WaitForCalls(ZELLLD_CC_LOCK, 0, 2);
    m_clock.SetWaitGrace(kThreadGrace);
  }
  // The worker's session ended with the closing notice and the close, and no call came after.
  std::vector<DriverCall> calls = m_log.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].code, ZELLLD_CC_SESSION_STATE_CHANGED);
  EXPECT_EQ(calls[calls.size() - 2].in, (std::vector<BYTE>{0x24, 0x80, 0, 0}));
  EXPECT_EQ(calls.back().code, ZELLLD_CC_CLOSE);
}

TEST_F(ButtonPollTest, AWorkerThatNeverGetsReadyIsGivenUpAfter60000MsWithTheDriver) {
  class SilentScanner : public RecordingScanner {
   public:
    using RecordingScanner::RecordingScanner;
    DWORD WorkerBody() override {
      WaitForSingleObject(m_hWorkerStop, INFINITE);
      return 0;
    }
  };
  SilentScanner silent(&m_parent, m_path, m_log);
  silent.SetOwnContext(m_deviceKey, kModulePath);
  m_clock.SetWaitGrace(kThreadGrace);
  ASSERT_TRUE(silent.Connect());
  m_clock.SetWaitGrace(kTurnGrace);
  const ULONGLONG start = m_clock.Now();
  EXPECT_EQ(silent.SessionStateChanged(0x8000), S_OK);
  EXPECT_GE(m_clock.Now() - start, 60000u);
  EXPECT_FALSE(silent.WorkerRuns());
  EXPECT_FALSE(silent.Open());
  EXPECT_FALSE(silent.HasDriver());
  EXPECT_FALSE(silent.Connect());  // no driver to open the device with
}

TEST_F(ButtonPollTest, EachTurnLocksFor500MsWithItsTagPollsAndUnlocks) {
  Start();
  std::vector<size_t> locks = WaitForCalls(ZELLLD_CC_LOCK, 0, 3);
  ASSERT_EQ(locks.size(), 3u);
  std::vector<DriverCall> calls = m_log.Calls();
  const std::vector<BYTE> first = {0xF4, 0x01, 0, 0, 0, 0, 0, 0}, later = {0xF4, 0x01, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(calls[locks[0]].in, first);
  EXPECT_EQ(calls[locks[1]].in, later);
  EXPECT_EQ(calls[locks[2]].in, later);
  // One turn: lock, the LCD profiles (the first turn sends them), the poll with an empty
  // string, the unlock; 500 ms later the next turn.
  std::vector<DWORD> turn;
  for (size_t i = locks[1]; i < locks[2]; ++i) turn.push_back(calls[i].code);
  EXPECT_EQ(turn, (std::vector<DWORD>{ZELLLD_CC_LOCK, ZELLLD_CC_POLL_BUTTONS, ZELLLD_CC_UNLOCK}));
  EXPECT_EQ(calls[locks[1] + 1].text, L"");
  EXPECT_EQ(calls[locks[2]].tick - calls[locks[1]].tick, kPollWaitMs);
  bool sentProfiles = false;
  for (size_t i = locks[0]; i < locks[1]; ++i) sentProfiles = sentProfiles || calls[i].code == ZELLLD_CC_SEND_LCD_STRINGS;
  EXPECT_TRUE(sentProfiles);

  // Without a device handle the worker waits on; the first lock after it has tag 0 again.
  m_clock.SetWaitGrace(kThreadGrace);
  m_scanner->DropDevice();
  const size_t mark = m_log.Size();
  const ULONGLONG dropped = m_clock.Now();
  m_clock.SetWaitGrace(kTurnGrace);
  ASSERT_TRUE(WaitUntil([&] { return m_clock.Now() - dropped >= 2000; }));
  m_clock.SetWaitGrace(kThreadGrace);
  ASSERT_TRUE(m_scanner->Connect());
  m_clock.SetWaitGrace(kTurnGrace);
  std::vector<size_t> after = WaitForCalls(ZELLLD_CC_LOCK, mark, 2);
  ASSERT_EQ(after.size(), 2u);
  calls = m_log.Calls();
  EXPECT_EQ(calls[after[0]].in, first);
  EXPECT_EQ(calls[after[1]].in, later);
  Stop();
}

TEST_F(ButtonPollTest, PressesSetTheScanningApplicationsEventsByNameAndMask) {
  AppEvents events;
  struct Press {
    BYTE button;  // 2 simplex, 3 duplex
    BYTE function;
    bool longPress;
    std::vector<std::wstring> set;  // the events the press sets
  };
  struct Case {
    const char* name;
    DWORD mask;
    std::vector<Press> presses;
  };
  const Case cases[] = {
      {"no mask",
       0,
       {{3, 3, false, {EventName(L"DUPLEX:F3!11")}},
        {2, 3, false, {EventName(L"SIMPLEX:F3!2")}},
        {2, 1, false, {EventName(L"SIMPLEX:F1!0")}},
        {3, 9, false, {EventName(L"DUPLEX:F9!17")}},
        {3, 5, true, {EventName(L"Configure"), EventName(L"DUPLEX:F5!13")}},
        {2, 2, true, {EventName(L"Configure"), EventName(L"SIMPLEX:F2!1")}}}},
      {"long simplex presses dropped",
       kDisableSimplexLong,
       {{2, 4, true, {}}, {2, 4, false, {EventName(L"SIMPLEX:F4!3")}}, {3, 4, true,
         {EventName(L"Configure"), EventName(L"DUPLEX:F4!12")}}}},
      {"simplex dropped", kDisableSimplex, {{2, 3, false, {}}, {3, 3, false, {EventName(L"DUPLEX:F3!11")}}}},
      {"duplex dropped", kDisableDuplex, {{3, 3, false, {}}, {2, 3, false, {EventName(L"SIMPLEX:F3!2")}}}},
      {"long duplex presses dropped",
       kDisableDuplexLong,
       {{3, 6, true, {}}, {3, 6, false, {EventName(L"DUPLEX:F6!14")}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDisableButtons(c.mask);
    Start();
    for (const Press& p : c.presses) {
      SCOPED_TRACE(::testing::Message() << "button " << int(p.button) << " F" << int(p.function)
                                        << (p.longPress ? " long" : " short"));
      Turn turn = PressAndPoll(p.button, p.function, p.longPress, events);
      EXPECT_EQ(turn.set, p.set);
      EXPECT_EQ(turn.wait, p.set.empty() ? kPollWaitMs : kAfterEventWaitMs);
    }
    Stop();
  }
  // A press whose event nobody created sets nothing and is followed by the short wait.
  SetDisableButtons(0);
  events.Remove(EventName(L"DUPLEX:F7!15"));
  Start();
  Turn turn = PressAndPoll(3, 7, false, events);
  EXPECT_TRUE(turn.set.empty());
  EXPECT_EQ(turn.wait, kPollWaitMs);
  Stop();
}

TEST_F(ButtonPollTest, AfterAPauseTheFirstSimplexPressIsDroppedAndADuplexPressIsNot) {
  AppEvents events;
  Start();
  for (BYTE button : {BYTE(2), BYTE(3)}) {
    SCOPED_TRACE(int(button));
    m_scanner->SetButtonsEnabled(false);
    // Only the worker's waits move the clock: after two of them a turn that had begun has
    // ended. Paused turns do not call the driver.
    ULONGLONG paused = m_clock.Now();
    ASSERT_TRUE(WaitUntil([&] { return m_clock.Now() - paused >= 1000; }));
    const size_t mark = m_log.Size();
    paused = m_clock.Now();
    ASSERT_TRUE(WaitUntil([&] { return m_clock.Now() - paused >= 1500; }));
    EXPECT_EQ(m_log.Size(), mark);
    m_model->PressButton(button, 3, false);
    m_scanner->SetButtonsEnabled(true);
    Turn turn = NextPressTurn(mark, events);
    if (button == 2)
      EXPECT_TRUE(turn.set.empty());
    else
      EXPECT_EQ(turn.set, (std::vector<std::wstring>{EventName(L"DUPLEX:F3!11")}));
    // The next simplex press passes again.
    turn = PressAndPoll(2, 3, false, events);
    EXPECT_EQ(turn.set, (std::vector<std::wstring>{EventName(L"SIMPLEX:F3!2")}));
  }
  Stop();
}

TEST(ButtonsDocumentTest, PressesReadFromTheDriversButtonsDocument) {
  struct Case {
    const wchar_t* xml;
    bool simplex, duplex, longPress;
    int function;
  };
  const Case cases[] = {
      {L"<Buttons>\r\n</Buttons>", false, false, false, 1},
      {L"<Buttons>\r\n<Button ID=\"3\">\r\n<Event Function=\"3\">Short</Event>\r\n<XPath><![CDATA[/Scanner/Buttons/"
       L"List/Item[@ID=\"Button3\"]]]></XPath>\r\n</Button>\r\n</Buttons>",
       false, true, false, 3},
      {L"<Buttons><Button ID=\"2\"><Event Function=\"7\">Long</Event></Button></Buttons>", true, false, true, 7},
      {L"<Buttons><Button ID=\"2\"><Event Function=\"-1\">long</Event></Button></Buttons>", true, false, false, 1},
      {L"<Buttons><Button ID=\"2\"><Event>Long</Event></Button></Buttons>", true, false, true, 1},
      {L"<Buttons><Button ID=\"4\"><Event Function=\"7\">Long</Event></Button></Buttons>", false, false, false, 1},
      {L"<Buttons><Button ID=\"2\"/></Buttons>", true, false, false, 1},
      // Only an Event: the function, and no press.
      {L"<Buttons><Event Function=\"5\">Long</Event></Buttons>", false, false, false, 5},
      {L"<Buttons><Event Function=\"5\"/><Button ID=\"3\"><Event Function=\"2\">Long</Event></Button></Buttons>",
       false, false, false, 5},
      {L"not a document", false, false, false, 1},
      // The first button of two.
      {L"<Buttons><Button ID=\"3\"><Event Function=\"2\">Short</Event></Button><Button ID=\"2\"><Event "
       L"Function=\"4\">Long</Event></Button></Buttons>",
       false, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xml, c.xml + std::wcslen(c.xml)));
    ButtonPress press = ParseButtonsXml(c.xml);
    EXPECT_EQ(press.simplex, c.simplex);
    EXPECT_EQ(press.duplex, c.duplex);
    EXPECT_EQ(press.longPress, c.longPress);
    EXPECT_EQ(press.function, c.function);
  }
}


// The LCD profile texts of the console user, as the driver gets them and the device keeps them.
class LcdProfilesTest : public ButtonPollTest {
 public:
  static constexpr wchar_t kSid[] = L"S-1-5-21-7-7-7-1001";

  LcdProfilesTest() { SetCurrentUserSid(kSid); }

  static void SetString(const wchar_t* path, const wchar_t* name, const std::wstring& text, REGSAM view = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  static void SetCurrentUserSid(const std::wstring& sid) {
    SetString(L"SOFTWARE\\Kestrelon\\ZEL", L"CurrentUserSID", sid, KEY_WOW64_64KEY);
  }
  static void LoadFixture(const char* file) {
    std::wstring error;
    ASSERT_TRUE(outside::scanapp::LoadProfileFixture(file, kSid, &error)) << std::string(error.begin(), error.end());
  }
  std::vector<DriverCall> CallsOf(DWORD code) {
    std::vector<DriverCall> of;
    for (const DriverCall& call : m_log.Calls())
      if (call.code == code) of.push_back(call);
    return of;
  }
  // The text the device keeps under an LCD string id.
  std::wstring DeviceText(WORD id) {
    std::wstring text;
    m_model->Hold([&] {
      auto& records = m_model->State().lcdRecords;
      auto it = records.find(id);
      if (it == records.end()) return;
      const auto& record = it->second;
      for (size_t at = 6; at + 1 < 6u + record[3] && at + 1 < record.size(); at += 2)
        text += static_cast<wchar_t>((record[at] << 8) | record[at + 1]);
    });
    return text;
  }
  DWORD DeviceLanguage() {
    DWORD language = 0;
    m_model->Hold([&] { language = m_model->State().lcdLanguage; });
    return language;
  }
};

// The first nine subkeys of ConsoleUserProfiles.reg: Profile05 has no Name (and counts),
// Profile03 no ScanConfig, Profile07 a ScanConfig without a scan profile.
constexpr wchar_t kConsoleUserText[] =
    L"\t\tScan to PDF\tColour 300 dpi\t\tScan to e-mail\tGrey 200 dpi\t\tArchive\t:Ready\t\tInvoices\tLine art 300 dpi"
    L"\t\tReceipts\tColour duplex\t\tPhotos\t:Ready\t\tContracts\tGrey duplex\t\tLetters\tLine art duplex\t\t";

TEST_F(LcdProfilesTest, TheConsoleUsersProfilesReachTheDeviceInItsLanguage) {
  LoadFixture("ConsoleUserProfiles.reg");
  Start();
  WaitForCalls(ZELLLD_CC_SEND_LCD_STRINGS, 0, 1);
  Stop();
  std::vector<DriverCall> languages = CallsOf(ZELLLD_CC_SET_LCD_LANGUAGE);
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages[0].in, (std::vector<BYTE>{0x09, 0x04, 0, 0}));
  EXPECT_EQ(languages[0].text, L"(null)");
  std::vector<DriverCall> sent = CallsOf(ZELLLD_CC_SEND_LCD_STRINGS);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, kConsoleUserText);
  EXPECT_EQ(sent[0].in, (std::vector<BYTE>{2, 0, 0, 0}));
  EXPECT_TRUE(sent[0].ok);
  EXPECT_EQ(CachedLcdProfileText().text, kConsoleUserText);
  const std::pair<WORD, const wchar_t*> device[] = {
      {4001, L"Scan to PDF"}, {4101, L"Colour 300 dpi"}, {4003, L"Archive"}, {4103, L":Ready"},
      {4005, L"Receipts"},    {4106, L":Ready"},         {4008, L"Letters"}, {4108, L"Line art duplex"},
  };
  for (const auto& [id, text] : device) EXPECT_EQ(DeviceText(id), text) << id;
  EXPECT_EQ(DeviceLanguage(), 1033u);
}

TEST_F(LcdProfilesTest, TheLocaleGivesTheLanguageAndNoUserGivesAnEmptyList) {
  struct Case {
    const char* fixture;  // over ConsoleUserProfiles.reg; null: no console user
    std::vector<BYTE> language;  // the SET_LCD_LANGUAGE input, empty: none sent
    DWORD deviceLanguage;
  };
  const Case cases[] = {
      {"LocaleChinesePrc.reg", {0x04, 0x08, 0, 0}, 2052},        // 00000804
      {"LocaleChineseHongKong.reg", {0x04, 0x04, 0, 0}, 1028},   // 00000C04
      {nullptr, {}, 1028},
  };
  LoadFixture("ConsoleUserProfiles.reg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture ? c.fixture : "no console user");
    if (c.fixture) {
      LoadFixture(c.fixture);
    } else {
      // No SID stored and a shell that does not run: nobody is at the console.
      SetCurrentUserSid(L"");
      SetString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", L"Shell", L"explorer.exe");
    }
    const size_t mark = m_log.Size();
    Start();
    std::vector<size_t> sent = WaitForCalls(ZELLLD_CC_SEND_LCD_STRINGS, mark, 1);
    Stop();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<DriverCall> calls = m_log.Calls();
    std::vector<BYTE> language;
    for (size_t i = mark; i < sent[0]; ++i)
      if (calls[i].code == ZELLLD_CC_SET_LCD_LANGUAGE) language = calls[i].in;
    EXPECT_EQ(language, c.language);
    EXPECT_EQ(calls[sent[0]].text, c.fixture ? kConsoleUserText : L"\t\t");
    EXPECT_EQ(DeviceLanguage(), c.deviceLanguage);
  }
}

TEST_F(LcdProfilesTest, AnUnchangedTextIsSentAgainOnlyAfterTheUpdateEventOrAClear) {
  LoadFixture("ConsoleUserProfiles.reg");
  HANDLE update = CreateEventW(nullptr, FALSE, FALSE, (L"Global\\LCDProfilesUpdate " + std::wstring(kFriendlyName)).c_str());
  Start();
  std::vector<size_t> first = WaitForCalls(ZELLLD_CC_SEND_LCD_STRINGS, 0, 1);
  ASSERT_EQ(first.size(), 1u);
  // Changed profiles alone are not looked at while the text is cached.
  LoadFixture("LocaleChinesePrc.reg");
  WaitForCalls(ZELLLD_CC_LOCK, first[0], 4);
  EXPECT_EQ(CallsOf(ZELLLD_CC_SEND_LCD_STRINGS).size(), 1u);
  // The application's update event: built and sent again, with the new language.
  size_t mark = m_log.Size();
  SetEvent(update);
  std::vector<size_t> second = WaitForCalls(ZELLLD_CC_SEND_LCD_STRINGS, mark, 1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(m_log.Calls()[second[0] - 1].in, (std::vector<BYTE>{0x04, 0x08, 0, 0}));
  EXPECT_EQ(WaitForSingleObject(update, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // taken by the test
  WaitForCalls(ZELLLD_CC_LOCK, second[0], 3);
  EXPECT_EQ(CallsOf(ZELLLD_CC_SEND_LCD_STRINGS).size(), 2u);
  // Code 33 clears the cached text (it sent the ready text): the profiles go out again.
  mark = m_log.Size();
  ClearLcdProfileText();
  EXPECT_EQ(WaitForCalls(ZELLLD_CC_SEND_LCD_STRINGS, mark, 1).size(), 1u);
  Stop();
  CloseHandle(update);
}

TEST_F(LcdProfilesTest, ALongProfileNameIsCutToWhatTheDriverTakes) {
  LoadFixture("ConsoleUserProfiles.reg");
  LoadFixture("LongProfileName.reg");
  Start();
  std::vector<size_t> sent = WaitForCalls(ZELLLD_CC_SEND_LCD_STRINGS, 0, 1);
  Stop();
  ASSERT_EQ(sent.size(), 1u);
  const DriverCall call = m_log.Calls()[sent[0]];
  EXPECT_TRUE(call.ok);
  const std::wstring name = DeviceText(4001);
  EXPECT_EQ(name.size(), kLcdTextMaxChars);
  EXPECT_EQ(name.substr(0, 22), L"Long profile name 000 ");
  EXPECT_EQ(call.text.substr(0, 2 + kLcdTextMaxChars + 1), L"\t\t" + name + L"\t");
  // Profile00 comes first, so Profile09 is the tenth subkey and stays off the device.
  EXPECT_EQ(DeviceText(4002), L"Scan to PDF");
  EXPECT_EQ(call.text.find(L"Letters"), std::wstring::npos);
  EXPECT_EQ(CachedLcdProfileText().text, call.text);
}

TEST(LcdProfileCacheTest, ATextSentBeforeAClearIsNotKept) {
  ClearLcdProfileText();
  CachedLcdText before = CachedLcdProfileText();
  EXPECT_TRUE(SetCachedLcdProfileText(L"\t\tA\tB\t\t", before.generation));
  EXPECT_EQ(CachedLcdProfileText().text, L"\t\tA\tB\t\t");
  CachedLcdText read = CachedLcdProfileText();
  ClearLcdProfileText();  // meanwhile on the main thread
  EXPECT_FALSE(SetCachedLcdProfileText(L"\t\tC\tD\t\t", read.generation));
  EXPECT_EQ(CachedLcdProfileText().text, L"");
}

TEST(LcdLanguageTest, ChineseLanguagesAreNarrowedToTheTwoTheDeviceKnows) {
  const std::pair<WORD, WORD> cases[] = {{0x0804, 2052}, {0x1004, 2052}, {0x0C04, 1028}, {0x0404, 1028},
                                         {0x1404, 1028}, {0x0409, 0x0409}, {0x0407, 0x0407}, {0, 0}};
  for (const auto& [langId, language] : cases) EXPECT_EQ(LcdLanguageOf(langId), language) << langId;
}

// The console user: the stored SID, or the session launcher's answer while the shell runs.
TEST(ConsoleUserTest, TheSidIsStoredOrAskedOfTheSessionLauncherWhileTheShellRuns) {
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ASSERT_EQ(outside::sessionlauncher::RegisterLauncher(), S_OK);
  const std::wstring user = security::SidText(security::TokenUserSid().data());
  // This process's executable name, as a snapshot shows it.
  std::wstring self;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) self = entry.szExeFile;
  CloseHandle(snapshot);
  ASSERT_FALSE(self.empty());
  std::wstring upper = self;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  const wchar_t* kWinlogon = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  const wchar_t* kZel = L"SOFTWARE\\Kestrelon\\ZEL";
  struct Case {
    const char* name;
    const wchar_t* stored;  // CurrentUserSID, null: none
    const wchar_t* shell;   // Winlogon's Shell, null: none
    bool shellRuns;
    std::wstring sid;
  };
  const Case cases[] = {
      {"stored", L"S-1-5-21-1-2-3-1004", L"explorer.exe", false, L"S-1-5-21-1-2-3-1004"},
      {"no shell value: the launcher answers", nullptr, nullptr, true, user},
      {"the shell runs (names compared upper-cased)", L"", upper.c_str(), true, user},
      {"the shell does not run: nobody to ask", nullptr, L"explorer.exe", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kZel);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kWinlogon);
    if (c.stored) LcdProfilesTest::SetString(kZel, L"CurrentUserSID", c.stored, KEY_WOW64_64KEY);
    if (c.shell) LcdProfilesTest::SetString(kWinlogon, L"Shell", c.shell);
    EXPECT_EQ(IsShellRunning(), c.shellRuns);
    EXPECT_EQ(GetConsoleUserSid(), c.sid);
    // The same from a thread of its own apartment, as the button worker asks.
    std::wstring onWorker;
    std::thread worker([&] {
      HRESULT com = CoInitialize(nullptr);
      onWorker = GetConsoleUserSid();
      if (SUCCEEDED(com)) CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(onWorker, c.sid);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lmn45::halsvc
