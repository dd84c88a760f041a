// The service's button-polling switch: clients that handle the buttons themselves turn the own
// scanner's polling off (code 33) while they are in the active console session; it comes back
// when they turn it on again (code 34), when the console moves to another session, or when their
// process is found dead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "halsvc/ZELHALClasses.h"
#include "halsvc/ZELHALServiceModule.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/session/Session.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

constexpr wchar_t kSwitchScannerName[] = L"\\\\?\\usb#vid_2f45&pid_0145#SER01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// A process of the test that lives until it is ended.
class LiveProcess {
 public:
  LiveProcess() {
    m_pid = fork();
    if (m_pid == 0) {
      for (;;) pause();
    }
  }
  ~LiveProcess() { End(); }
  void End() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  DWORD Id() const { return static_cast<DWORD>(m_pid); }

 private:
  pid_t m_pid = -1;
};

// One client: its COM part, its scanner and its process.
struct Client {
  explicit Client(CZELHALServiceModuleT* module) : part(module) {
    EXPECT_TRUE(part.CreateScanner(kSwitchScannerName, L"lmn45lld.dll"));
    EXPECT_EQ(Control(ZELHAL_CC_SET_PROCESS_ID, process.Id()), S_OK);
  }
  HRESULT Control(LONG code, DWORD value) {
    CHALScannnerT::CallScope call(&part);
    if (!call.Scanner()) return E_UNEXPECTED;
    BSTR out = nullptr;
    VARIANT in, result;
    VariantInit(&in);
    VariantInit(&result);
    in.vt = VT_UI4;
    in.ulVal = value;
    HRESULT hr = call.Scanner()->raw_Control(code, nullptr, &out, &in, &result);
    SysFreeString(out);
    return hr;
  }
  LiveProcess process;
  CHALScannnerT part;
};

TEST(ButtonPollingSwitchTest, ClientsInTheConsoleSessionPausePollingUntilTheyLeaveOrGo) {
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  ASSERT_TRUE(session::SetActiveConsoleSessionId(1));
  InstanceIdentity identity;
  ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_0.exe", &identity);
  identity.symbolicName = kSwitchScannerName;
  CZELHALServiceModuleT module(identity);
  module.CreateOwnScanner(0);
  ASSERT_NE(module.OwnScanner(), nullptr);
  Client a(&module), b(&module);
  ASSERT_EQ(module.ClientCount(), 2u);

  auto consoleMovesTo = [&](DWORD session) {
    ASSERT_TRUE(session::SetActiveConsoleSessionId(session));
    module.NotifyAllLLDs(WTS_CONSOLE_CONNECT);
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    bool enabled;  // the own scanner polls afterwards
  };
  const Step steps[] = {
      {"A turns polling off in session 1", [&] { EXPECT_EQ(a.Control(ZELHAL_CC_DISABLE_BUTTON_THREAD, a.process.Id()), S_OK); },
       false},
      {"the console moves to session 2", [&] { consoleMovesTo(2); }, true},
      {"B turns it off in session 2", [&] { EXPECT_EQ(b.Control(ZELHAL_CC_DISABLE_BUTTON_THREAD, b.process.Id()), S_OK); },
       false},
      {"B again: it is listed once", [&] { EXPECT_EQ(b.Control(ZELHAL_CC_DISABLE_BUTTON_THREAD, b.process.Id()), S_OK); },
       false},
      {"the console moves back to session 1, where A is", [&] { consoleMovesTo(1); }, false},
      {"B turns it on: A is still in the console session",
       [&] { EXPECT_EQ(b.Control(ZELHAL_CC_ENABLE_BUTTON_THREAD, 0), S_OK); }, false},
      {"the console moves to session 2 again", [&] { consoleMovesTo(2); }, true},
      {"B turns it off once more", [&] { EXPECT_EQ(b.Control(ZELHAL_CC_DISABLE_BUTTON_THREAD, b.process.Id()), S_OK); },
       false},
      {"B's single entry goes with one turn-on", [&] { EXPECT_EQ(b.Control(ZELHAL_CC_ENABLE_BUTTON_THREAD, 0), S_OK); },
       true},
      {"back to session 1", [&] { consoleMovesTo(1); }, false},
      {"A's process ends and is reaped",
       [&] {
         a.process.End();
         module.ReapDeadClients();
       },
       true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_EQ(module.OwnScanner()->ButtonsEnabled(), step.enabled);
  }
  EXPECT_EQ(module.ClientCount(), 1u);  // A's scanner was released with it
  // The type of the process id is checked.
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  in.vt = VT_I4;
  in.lVal = static_cast<LONG>(b.process.Id());
  BSTR out = nullptr;
  CHALScannnerT::CallScope call(&b.part);
  EXPECT_EQ(call.Scanner()->raw_Control(ZELHAL_CC_DISABLE_BUTTON_THREAD, nullptr, &out, &in, &result), E_FAIL);
  EXPECT_TRUE(module.OwnScanner()->ButtonsEnabled());
}

}  // namespace
}  // namespace lmn45::halsvc
