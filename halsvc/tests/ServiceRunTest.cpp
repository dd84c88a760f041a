// The service run by the service control manager (lmn45scm as a process of its own) with a
// simulated scanner present and absent: registration with "-Service", the start, the
// power-on event, the event log, the stop; and the whole stop order of a service run inside the
// test's process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "halsvc/InstanceIdentity.h"
#include "halsvc/ZELHALClasses.h"
#include "halsvc/ZELHALServiceModule.h"
#include "interfaces/IZELHAL.h"
#include "platform/com/Channel.h"
#include "platform/com/Com.h"
#include "platform/system/ConsoleControl.h"
#include "halsvc/testing/HalServiceTestSupport.h"
#include "halsvc/tests/ScriptedDriverFiles.h"
#include "lld/driver/NamedObjectNames.h"
#include "servers/diagconfig/testing/DiagInstall.h"
#include "platform/base/Utf.h"
#include "platform/base/Handle.h"
#include "platform/eventlog/EventLog.h"
#include "platform/fs/Root.h"
#include "platform/fs/WinPath.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

using lmn45::testing::ProgramProcess;

constexpr char kManagerProgram[] = "platform/services/lmn45scm";
constexpr char kSimulatorProgram[] = "sim/daemon/lmn45sim";

std::string EventLogText(const std::wstring& source) {
  std::ifstream file(lmn45::eventlog::EventLogPath(source));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Waits (bounded) until the source's event log holds text.
bool WaitForEventLine(const std::wstring& source, const std::string& text) {
  for (int turn = 0; turn < 1000; ++turn) {
    if (EventLogText(source).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ServiceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests place and register the instance themselves: without the device
    // installation the manager installs nothing on an arrival.
    std::string installer;
    ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files\\Kestrelon\\Installer\\lmn45devinstall.exe",
                                                     installer),
              static_cast<DWORD>(ERROR_SUCCESS));
    std::error_code error;
    std::filesystem::remove(installer, error);
    m_manager = std::make_unique<ProgramProcess>(kManagerProgram, std::vector<std::string>{});
    ASSERT_EQ(m_manager->ReadLine(), "ready");
  }
  void TearDown() override {
    if (m_service) CloseServiceHandle(m_service);
    if (m_manager) {
      EXPECT_EQ(m_manager->Stop(SIGTERM), 0);
    }
  }

  // Plugs a simulated scanner in (it gets its device key), and unplugs it again unless it
  // should stay present.
  void PlugScanner(bool stayPresent) {
    m_simulator = std::make_unique<ProgramProcess>(kSimulatorProgram, std::vector<std::string>{"--serial", "HALSVC01"});
    ASSERT_EQ(m_simulator->ReadLine(), "ready HALSVC01");
    if (!stayPresent) {
      m_simulator->Stop(SIGTERM);
      m_simulator.reset();
    }
    auto devices = lmn45::platform::pnp::InstalledDevices();
    ASSERT_EQ(devices.size(), 1u);
    m_deviceKey = DeviceKeyPath(devices[0].number);
    m_halPath = ReadDeviceKeyString(m_deviceKey, L"HAL_PATH");
    m_symbolicName = ReadDeviceKeyString(m_deviceKey, L"SymbolicName");
    ASSERT_FALSE(m_halPath.empty());
  }

  // Places the instance, registers it as a service and starts it (and waits until it runs).
  void InstallAndStart(bool untilRunning = true) {
    ASSERT_EQ(testing::RunInstance(m_halPath, {"-Service"}), 0);
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(m_halPath, &identity), 0);
    m_serviceName = identity.serviceName;
    m_service = OpenServiceW(manager, m_serviceName.c_str(), SERVICE_ALL_ACCESS);
    CloseServiceHandle(manager);
    ASSERT_NE(m_service, nullptr);
    ASSERT_TRUE(StartServiceW(m_service, 0, nullptr)) << GetLastError();
    if (untilRunning) {
      ASSERT_TRUE(lmn45::testing::WaitForState(m_service, SERVICE_RUNNING));
    }
  }

  void Stop() {
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(m_service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(lmn45::testing::WaitForState(m_service, SERVICE_STOPPED));
    EXPECT_EQ(lmn45::testing::QueryStatus(m_service).dwWin32ExitCode, 0u);
  }

  // Whether the power-on event exists, and whether it is signalled.
  void PowerOnEvent(bool* exists, bool* signalled) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, PowerOnEventName(m_symbolicName).c_str());
    *exists = event != nullptr;
    *signalled = event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    if (event) CloseHandle(event);
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<ProgramProcess> m_manager, m_simulator;
  std::wstring m_deviceKey, m_halPath, m_symbolicName, m_serviceName;
  SC_HANDLE m_service = nullptr;
};

TEST_F(ServiceRunTest, WithTheScannerPresentThePowerOnEventIsSignalledWhileTheServiceRuns) {
  PlugScanner(true);
  InstallAndStart();
  bool exists = false, signalled = false;
  PowerOnEvent(&exists, &signalled);
  EXPECT_TRUE(exists);
  EXPECT_TRUE(signalled);
  EXPECT_TRUE(WaitForEventLine(m_serviceName, "Service started/resumed"));
  Stop();
  PowerOnEvent(&exists, &signalled);
  EXPECT_FALSE(exists) << "the service closed its power-on event";
}

TEST_F(ServiceRunTest, WithTheScannerAbsentTheServiceRunsWithAnUnsignalledPowerOnEvent) {
  PlugScanner(false);
  InstallAndStart();
  bool exists = false, signalled = true;
  PowerOnEvent(&exists, &signalled);
  EXPECT_TRUE(exists);
  EXPECT_FALSE(signalled);
  Stop();
}

// The service tells the manager the controls it accepts from its first report on: while its own
// scanner's start is held in the driver's open, it is START_PENDING with them.
TEST_F(ServiceRunTest, WhileStartPendingTheServiceReportsTheControlsItAccepts) {
  ASSERT_TRUE(testing::PlaceScriptedDriver());
  testing::SetScriptedAnswers({testing::ScriptedAnswer{0x48000004u, true, -1, "", "", true}});
  PlugScanner(true);
  InstallAndStart(false);
  EXPECT_TRUE(testing::WaitForScriptedCalls([](const std::vector<std::string>& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const std::string& line) { return testing::IsCallOf(line, 0x48000004u); });
  })) << "the own scanner did not open the device";
  SERVICE_STATUS_PROCESS pending = lmn45::testing::QueryStatus(m_service);
  EXPECT_EQ(pending.dwCurrentState, static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_EQ(pending.dwControlsAccepted, kAcceptedControls);
  testing::ReleaseScriptedCalls();
  ASSERT_TRUE(lmn45::testing::WaitForState(m_service, SERVICE_RUNNING));
  EXPECT_EQ(lmn45::testing::QueryStatus(m_service).dwControlsAccepted, kAcceptedControls);
  Stop();
}

// Registered without the service switch, the instance is a plain local server that COM starts
// for its first client and that ends with its last object; it makes the power-on event too,
// so that the driver finds the device switched on.
TEST_F(ServiceRunTest, APlainLocalServerMakesThePowerOnEventAndEndsWithItsLastObject) {
  PlugScanner(true);
  ASSERT_EQ(testing::RunInstance(m_halPath, {"-RegServer"}), 0);
  InstanceIdentity identity;
  ASSERT_EQ(ParseInstanceName(m_halPath, &identity), 0);
  {
    testing::ClientProcess client(identity.clsidText);
    for (const char* command : {"create", "pid", "open"}) EXPECT_EQ(client.Run(command), std::string(command) + " 0x00000000");
    bool exists = false, signalled = false;
    PowerOnEvent(&exists, &signalled);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(client.Run("lock 1000"), "lock 0x00000000");
    EXPECT_EQ(client.Run("unlock"), "unlock 0x00000000");
    EXPECT_EQ(client.Run("release"), "release 0x00000000");
    // The server ends once its last object is gone: its power-on event goes with it.
    bool gone = false;
    for (int turn = 0; turn < 1000 && !gone; ++turn) {
      PowerOnEvent(&exists, &signalled);
      gone = !exists;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the local server did not end after its last object";
  }
}

// Two clients of the running service, each a process of its own, on one simulated scanner.
// A lock that must be had is asked with the 5000 ms of every client: the service's own button
// worker takes the device for a moment every 500 ms.
class ClientLockTest : public ServiceRunTest {
 protected:
  void SetUp() override {
    // The scanner objects' diagnostics log shows where a client's call has got to.
    ASSERT_TRUE(lmn45::outside::testing::InstallDiagnostics());
    lmn45::outside::testing::WriteDiagConfigFile("emitter=" +
                                                 lmn45::platform::ToUtf8(lmn45::outside::testing::kEmitterPath) +
                                                 "\n[LMN45HAL]\nCZELHALScannerBase Interface=7\n");
    ServiceRunTest::SetUp();
    PlugScanner(true);
    InstallAndStart();
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(m_halPath, &identity), 0);
    m_clsid = identity.clsidText;
  }
  // A client with its object made, its process id told and the device open.
  std::unique_ptr<testing::ClientProcess> OpenClient() {
    auto client = std::make_unique<testing::ClientProcess>(m_clsid);
    for (const char* command : {"create", "pid", "open"}) EXPECT_EQ(client->Run(command), std::string(command) + " 0x00000000");
    return client;
  }
  // Waits (bounded) until the service has logged the start of count opens.
  static bool WaitForConnectLines(size_t count) {
    const std::string line = "Attempting to connect to scanner";
    for (int turn = 0; turn < 3000; ++turn) {
      const std::string log = lmn45::outside::testing::ReadDiagnosticsLog();
      size_t found = 0;
      for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::wstring m_clsid;
};

TEST_F(ClientLockTest, ASecondClientIsBusyUntilTheFirstUnlocksEvenWhileItWaits) {
  auto first = OpenClient();
  auto second = OpenClient();
  EXPECT_EQ(first->Run("lock 5000"), "lock 0x00000000");
  EXPECT_EQ(second->Run("lock 100"), "lock 0x000000AA");
  // The second waits inside its time-out; the first's unlock reaches the service meanwhile.
  second->Send("lock 20000");
  EXPECT_EQ(first->Run("unlock"), "unlock 0x00000000");
  EXPECT_EQ(second->Answer(), "lock 0x00000000");
  EXPECT_EQ(first->Run("lock 100"), "lock 0x000000AA");
  EXPECT_EQ(second->Run("unlock"), "unlock 0x00000000");
  EXPECT_EQ(first->Run("lock 5000"), "lock 0x00000000");
}

TEST_F(ClientLockTest, AKilledClientsLockIsReleasedAtOnce) {
  auto first = OpenClient();
  auto second = OpenClient();
  EXPECT_EQ(first->Run("lock 5000"), "lock 0x00000000");
  first->Kill();
  EXPECT_EQ(second->Run("lock 5000"), "lock 0x00000000");
}

TEST_F(ClientLockTest, AProcessIdThatIsNotTheCallersIsRefused) {
  auto client = OpenClient();
  EXPECT_EQ(client->Run("claim 1"), "claim 0x80070005");
  EXPECT_EQ(client->Run("lockas 1 100"), "lockas 0x80070005");
  EXPECT_EQ(client->Run("lockas 0 100"), "lockas 0x80070057");  // E_INVALIDARG before anything
  EXPECT_EQ(client->Run("lock 5000"), "lock 0x00000000");
}

// The manager's controls reach the service while its main thread waits for the device inside
// a client's call: the second client waits for its lock, the third's open waits for the device
// with its scanner object's lock held, and the service dispatches other calls meanwhile, some of
// which take the client list. The control thread must neither wait for that call nor hold the
// client list while it waits: each control is answered, and a fourth client is served.
TEST_F(ClientLockTest, SessionEventsWhileClientsWaitForTheDeviceAreAnsweredAndOtherClientsServed) {
  auto first = OpenClient();
  auto second = OpenClient();
  EXPECT_EQ(first->Run("lock 5000"), "lock 0x00000000");
  second->Send("lock 60000");
  testing::ClientProcess third(m_clsid);
  for (const char* command : {"create", "pid"}) EXPECT_EQ(third.Run(command), std::string(command) + " 0x00000000");
  third.Send("open");
  // Its open has begun (the scanner object logs before it calls the driver) and waits for the
  // device, which the first client holds.
  ASSERT_TRUE(WaitForConnectLines(3)) << "the third client's open did not start";

  DWORD injected = ERROR_GEN_FAILURE, delivered = 0;
  std::thread inject(
      [&] { injected = lmn45::platform::services::InjectSessionChange(WTS_SESSION_LOCK, 1, &delivered); });
  // The control thread is telling the scanners now; a new client object joins the client list.
  EXPECT_TRUE(WaitForEventLine(m_serviceName, "WTS_SESSION_LOCK"));
  testing::ClientProcess fourth(m_clsid);
  EXPECT_EQ(fourth.Run("create"), "create 0x00000000");
  inject.join();
  EXPECT_EQ(injected, static_cast<DWORD>(ERROR_SUCCESS)) << "the manager timed the control out";
  EXPECT_EQ(delivered, 1u);
  // The manager's next control is answered as well.
  delivered = 0;
  EXPECT_EQ(lmn45::platform::services::InjectSessionChange(WTS_SESSION_UNLOCK, 1, &delivered),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(delivered, 1u);

  // The first unlocks: the waiting open and then the second's lock get the device.
  EXPECT_EQ(first->Run("unlock"), "unlock 0x00000000");
  EXPECT_EQ(third.Answer(), "open 0x00000000");
  EXPECT_EQ(second->Answer(), "lock 0x00000000");
  EXPECT_EQ(third.Run("lock 100"), "lock 0x000000AA");
  EXPECT_EQ(second->Run("unlock"), "unlock 0x00000000");
  EXPECT_EQ(third.Run("lock 5000"), "lock 0x00000000");
}

// ---- the stop order ----

constexpr wchar_t kStopSymbolicName[] = L"\\\\?\\usb#vid_2f45&pid_0145#STOP01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// What the service looked like when the stop control told the scanners.
struct StopSnapshot {
  DWORD eventCode;
  DWORD state;
  bool classOffered;
  bool ownScanner;
  bool powerOnEvent;
  size_t clients;
};

bool PowerOnEventExists() {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, PowerOnEventName(kStopSymbolicName).c_str());
  if (event) CloseHandle(event);
  return event != nullptr;
}

bool ClassOffered(REFCLSID clsid) {
  struct stat info{};
  return stat(lmn45::com::channel::ClassSocketPath(clsid).c_str(), &info) == 0;
}

class StopOrderModule : public CZELHALServiceModuleT {
 public:
  using CZELHALServiceModuleT::CZELHALServiceModuleT;
  void NotifyAllLLDs(DWORD eventCode) override {
    snapshots.push_back(StopSnapshot{eventCode, Status().dwCurrentState, ClassOffered(Identity().clsid),
                                     OwnScanner() != nullptr, PowerOnEventExists(), ClientCount()});
    // Taken away under the service, the class object's revocation at the end fails.
    if (revokeClassOnStop) CoRevokeClassObject(m_dwClassCookie);
    CZELHALServiceModuleT::NotifyAllLLDs(eventCode);
  }
  std::vector<StopSnapshot> snapshots;  // written on the control thread, read after the run
  bool revokeClassOnStop = false;
};

StopOrderModule* g_stopOrderModule = nullptr;

void StopOrderServiceMain(DWORD argc, LPWSTR* argv) { g_stopOrderModule->ServiceMain(argc, argv); }

// The service's dispatcher serves this process as a unit of the system's service manager:
// ServiceMain runs here, the console's close event is the stop control, and the states reach
// the notification socket.
class StopOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_notifyPath = lmn45::platform::fs::Root() + "/notify";
    m_notify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(m_notifyPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, m_notifyPath.c_str(), m_notifyPath.size() + 1);
    ASSERT_EQ(bind(m_notify, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    setenv("NOTIFY_SOCKET", m_notifyPath.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NOTIFY_SOCKET");
    close(m_notify);
  }

  // What the dispatcher told the notification socket, in order.
  std::vector<std::string> Notifications() {
    std::vector<std::string> told;
    char datagram[256];
    for (ssize_t n; (n = recv(m_notify, datagram, sizeof datagram, 0)) > 0;) told.emplace_back(datagram, static_cast<size_t>(n));
    return told;
  }

  lmn45::testing::TempRoot m_root;
  std::string m_notifyPath;
  int m_notify = -1;
};

TEST_F(StopOrderTest, TheScannersAreToldFirstThenTheClassGoesThenTheOwnScannerAndTheEvent) {
  InstanceIdentity identity;
  ASSERT_EQ(ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_3.exe", &identity), 0);
  identity.symbolicName = kStopSymbolicName;
  StopOrderModule module(identity);
  g_stopOrderModule = &module;
  IZELHAL* client = nullptr;
  std::thread control([&] {
    bool running = false;
    for (int turn = 0; turn < 2000 && !running; ++turn) {
      running = module.Status().dwCurrentState == SERVICE_RUNNING && ClassOffered(identity.clsid);
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(running) << "the service did not come up";
    // A client's object, made before the stop.
    IClassFactory* factory = ClassObjectOf(identity.clsid);
    if (factory) factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&client));
    EXPECT_TRUE(lmn45::system::RaiseConsoleControl(CTRL_CLOSE_EVENT)) << "the dispatcher takes it as the stop";
  });
  wchar_t name[] = L"lmn45halsvc_0000_3";
  SERVICE_TABLE_ENTRYW table[] = {{name, &StopOrderServiceMain}, {nullptr, nullptr}};
  EXPECT_TRUE(StartServiceCtrlDispatcherW(table)) << GetLastError();
  control.join();
  g_stopOrderModule = nullptr;

  // 1. The stop control told the scanners while the service still ran with everything in place.
  ASSERT_EQ(module.snapshots.size(), 1u);
  const StopSnapshot& told = module.snapshots[0];
  EXPECT_EQ(told.eventCode, 0u);
  EXPECT_EQ(told.state, static_cast<DWORD>(SERVICE_RUNNING)) << "before STOP_PENDING is reported";
  EXPECT_TRUE(told.classOffered);
  EXPECT_TRUE(told.ownScanner);
  EXPECT_TRUE(told.powerOnEvent);
  EXPECT_EQ(told.clients, 1u);
  // 2. STOP_PENDING, after RUNNING.
  EXPECT_EQ(Notifications(), (std::vector<std::string>{"READY=1", "STOPPING=1"}));
  // 3. The loop ended, the class was revoked, the own scanner released, the event closed, STOPPED.
  EXPECT_FALSE(ClassOffered(identity.clsid));
  EXPECT_EQ(module.OwnScanner(), nullptr);
  EXPECT_FALSE(PowerOnEventExists());
  EXPECT_EQ(module.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(module.Status().dwWin32ExitCode, 0u);
  // A client's object outlives the stop until it is released.
  EXPECT_EQ(module.ClientCount(), 1u);
  ASSERT_NE(client, nullptr);
  client->Release();
  EXPECT_EQ(module.ClientCount(), 0u);
}

// The exit code with STOPPED: the pre-loop's failure, which skips the loop, or else the result
// of the class object's revocation after the loop.
TEST_F(StopOrderTest, TheExitCodeIsThePreLoopsFailureOrTheRevocationsResult) {
  struct Case {
    const char* name;
    bool classOfferedElsewhere;  // another server of the process offers the class
    bool revokedUnderIt;
    HRESULT exitCode;
  };
  const Case cases[] = {
      {"the class resumed while another server offers it", true, false, CO_E_OBJISREG},
      {"the class object revoked under the service", false, true, E_INVALIDARG},
  };
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_2.exe", &identity), 0);
    StopOrderModule module(identity);
    module.revokeClassOnStop = c.revokedUnderIt;
    DWORD elsewhere = 0;
    if (c.classOfferedElsewhere) {
      ASSERT_EQ(CoRegisterClassObject(identity.clsid, ClassObjectOf(identity.clsid), CLSCTX_LOCAL_SERVER,
                                      REGCLS_MULTIPLEUSE, &elsewhere),
                S_OK);
    }
    g_stopOrderModule = &module;
    std::thread control([&] {
      if (c.classOfferedElsewhere) return;  // the service ends by itself
      bool running = false;
      for (int turn = 0; turn < 2000 && !running; ++turn) {
        running = module.Status().dwCurrentState == SERVICE_RUNNING && module.MainThreadId() != 0;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_TRUE(running) << "the service did not come up";
      EXPECT_TRUE(lmn45::system::RaiseConsoleControl(CTRL_CLOSE_EVENT));
    });
    wchar_t name[] = L"lmn45halsvc_0000_2";
    SERVICE_TABLE_ENTRYW table[] = {{name, &StopOrderServiceMain}, {nullptr, nullptr}};
    EXPECT_TRUE(StartServiceCtrlDispatcherW(table)) << GetLastError();
    control.join();
    g_stopOrderModule = nullptr;
    if (elsewhere) CoRevokeClassObject(elsewhere);
    EXPECT_EQ(module.Status().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(module.Status().dwWin32ExitCode, static_cast<DWORD>(c.exitCode));
    EXPECT_EQ(module.snapshots.size(), c.classOfferedElsewhere ? 0u : 1u)
        << "the loop runs only after a pre-loop that succeeded";
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lmn45::halsvc
