// The own scanner's button worker held up when it is told to stop: held in a driver call of a
// turn, or before it got ready at its start. After the 60000 ms bound on the test clock the stop
// goes on without it, and its driver session and the driver stay for it; once the worker has
// ended, the next event closes the session. In the test's process with the scripted driver.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halsvc/ZELHALServiceModule.h"
#include "halsvc/tests/RealTimeWait.h"
#include "halsvc/tests/ScriptedDriverFiles.h"
#include "lld/driver/DriverCodes.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

using namespace std::chrono_literals;
using testing::IsCallOf;
using testing::WaitUntil;
using testing::ScriptedAnswer;

constexpr wchar_t kStopScannerName[] = L"\\\\?\\usb#vid_2f45&pid_0145#STOP02#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
constexpr ULONGLONG kWorkerBoundMs = 60000;
// A thread's start gets real time; a wait that nothing satisfies costs a few real ms.
constexpr auto kStartGrace = 60s;
constexpr auto kShortGrace = 20ms;

// The own scanner's parent; it can hold the worker in its first reaping, before it is ready.
class HoldingParent : public IHALScannerParent {
 public:
  void ReleaseScanner() override {}
  void ReapDeadClients() override {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return !m_holding; });
  }
  void DisableButtonPolling(CZELHALScannerBase*, DWORD) override {}
  void EnableButtonPolling(CZELHALScannerBase*) override {}
  void Hold(bool holding) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_holding = holding;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_holding = false;
};

size_t CountCalls(const std::vector<std::string>& calls, size_t from, DWORD code) {
  size_t count = 0;
  for (size_t i = from; i < calls.size(); ++i) count += IsCallOf(calls[i], code) ? 1 : 0;
  return count;
}

class ButtonWorkerStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::PlaceScriptedDriver());
    // A console user without profiles: the worker's LCD text is made from the registry alone.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\ZEL", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring sid = L"S-1-5-21-7-7-7-1001";
    RegSetValueExW(key, L"CurrentUserSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(sid.c_str()),
                   static_cast<DWORD>((sid.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void TearDown() override { testing::ReleaseScriptedCalls(); }

  // Holds the worker's poll of the buttons, starts it, and waits until the poll is held.
  void StartHeldInATurn(CZELHALScannerBase& scanner) {
    const size_t mark = testing::ScriptedCalls().size();
    testing::HoldScriptedCalls();
    testing::SetScriptedAnswers({ScriptedAnswer{ZELLLD_CC_POLL_BUTTONS, true, -1, "", "", true}});
    m_clock.SetWaitGrace(kStartGrace);
    EXPECT_EQ(scanner.SessionStateChanged(0x8000), S_OK);
    m_clock.SetWaitGrace(kShortGrace);
    EXPECT_TRUE(testing::WaitForScriptedCalls([mark](const std::vector<std::string>& calls) {
      return CountCalls(calls, mark, ZELLLD_CC_POLL_BUTTONS) > 0;
    })) << "the worker never polled";
  }

  lmn45::testing::TempRoot m_root;
  platform::clock::ManualClock m_clock;
  HoldingParent m_parent;
};

TEST_F(ButtonWorkerStopTest, AWorkerHeldPastTheBoundIsLeftWithItsSessionAndTheStopGoesOn) {
  struct Case {
    const char* name;
    bool heldBeforeReady;   // else held in a turn's driver call
    DWORD givingUpCode;     // the event whose call gives the worker up
    ULONGLONG bounds;       // the bounds that call waits
  };
  const Case cases[] = {
      {"held in a turn, stop", false, 0, 1},
      {"held in a turn, suspend", false, 0x4004, 1},
      {"held in a turn, removal", false, 0x8004, 1},
      {"held before it is ready", true, 0x8000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mark = testing::ScriptedCalls().size();
    auto scanner = std::make_unique<CZELHALScanner>(&m_parent, kStopScannerName, testing::kScriptedDriverPath, true);
    if (!c.heldBeforeReady) StartHeldInATurn(*scanner);
    m_parent.Hold(c.heldBeforeReady);
    const ULONGLONG before = m_clock.Now();
    EXPECT_EQ(scanner->SessionStateChanged(c.givingUpCode), S_OK);
    EXPECT_GE(m_clock.Now() - before, c.bounds * kWorkerBoundMs);
    // Left running: the session and the driver stay for it, and no further worker starts.
    EXPECT_TRUE(scanner->WorkerLeftRunning());
    EXPECT_TRUE(scanner->IsOpen());
    EXPECT_TRUE(scanner->HasDriver());
    EXPECT_EQ(scanner->SessionStateChanged(0x8000), S_OK);
    std::vector<std::string> calls = testing::ScriptedCalls();
    EXPECT_EQ(CountCalls(calls, mark, ZELLLD_CC_OPEN), 1u);
    EXPECT_EQ(CountCalls(calls, mark, ZELLLD_CC_CLOSE), 0u);
    EXPECT_EQ(CountCalls(calls, mark, ZELLLD_CC_SESSION_STATE_CHANGED), 0u);

    // The held call returns: the worker ends, and the next event closes its session.
    m_parent.Hold(false);
    testing::ReleaseScriptedCalls();
    EXPECT_TRUE(WaitUntil([&] { return !scanner->WorkerLeftRunning(); })) << "the worker did not end";
    m_clock.SetWaitGrace(kStartGrace);
    EXPECT_EQ(scanner->SessionStateChanged(0), S_OK);
    m_clock.SetWaitGrace(kShortGrace);
    EXPECT_FALSE(scanner->WorkerRuns());
    EXPECT_FALSE(scanner->IsOpen());
    EXPECT_EQ(scanner->HasDriver(), !c.heldBeforeReady) << "a start that failed gives up the driver";
    calls = testing::ScriptedCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(IsCallOf(calls[calls.size() - 2], ZELLLD_CC_SESSION_STATE_CHANGED));
    EXPECT_NE(calls[calls.size() - 2].find(" bytes=24800000 "), std::string::npos);
    EXPECT_TRUE(IsCallOf(calls.back(), ZELLLD_CC_CLOSE));
  }
}

TEST_F(ButtonWorkerStopTest, TheStopControlGoesOnAndTheServiceKeepsAnOwnScannerWhoseWorkerIsLeft) {
  InstanceIdentity identity;
  ASSERT_EQ(ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_6.exe", &identity), 0);
  identity.symbolicName = kStopScannerName;
  identity.driverFileName = testing::kScriptedDriverPath;
  CZELHALServiceModuleT module(identity);
  module.CreateOwnScanner(0);
  CZELHALScannerBase* own = module.OwnScanner();
  ASSERT_NE(own, nullptr);
  StartHeldInATurn(*own);

  EXPECT_EQ(module.HandlerEx(SERVICE_CONTROL_STOP, 0, nullptr), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(module.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(WaitForSingleObject(module.StopEvent(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  module.ReleaseOwnScanner();
  EXPECT_EQ(module.OwnScanner(), nullptr);
  // The object is kept, its session open for the worker.
  EXPECT_TRUE(own->WorkerLeftRunning());
  EXPECT_TRUE(own->IsOpen());
  EXPECT_EQ(CountCalls(testing::ScriptedCalls(), 0, ZELLLD_CC_CLOSE), 0u);
  testing::ReleaseScriptedCalls();
  EXPECT_TRUE(WaitUntil([&] { return !own->WorkerLeftRunning(); })) << "the worker did not end";
}

}  // namespace
}  // namespace lmn45::halsvc
