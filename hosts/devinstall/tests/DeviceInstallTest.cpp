// The device installation run by the service control manager (lmn45scm as a process of its
// own) when a simulated scanner arrives, or is present when the manager starts: the instance
// is placed, registered and started; a scanner that comes back keeps its instance; a scanner
// that goes leaves its instance running; an instance the operator deletes leaves nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "lld/driver/NamedObjectNames.h"
#include "platform/fs/WinPath.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/services/ScmWire.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::ProgramProcess;

// Waits (bounded) until a service of the name exists and runs; its handle, or null.
SC_HANDLE WaitForRunningService(const std::wstring& name) {
  for (int turn = 0; turn < 3000; ++turn) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_STOP) : nullptr;
    if (manager) CloseServiceHandle(manager);
    if (service && lmn45::testing::QueryStatus(service).dwCurrentState == SERVICE_RUNNING) return service;
    if (service) CloseServiceHandle(service);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// Stops the instance's service, then unplugs the scanner and ends the manager.
void StopEverything(SC_HANDLE service, ProgramProcess& simulator, ProgramProcess& manager) {
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(lmn45::testing::WaitForState(service, SERVICE_STOPPED));
  CloseServiceHandle(service);
  simulator.Stop(SIGTERM);
  EXPECT_EQ(manager.Stop(SIGTERM), 0);
}

constexpr wchar_t kInstance[] = L"lmn45halsvc_0000_0";
constexpr wchar_t kAppIdKey[] = L"AppID\\{5E5F227A-CC79-4EA6-A6B1-CA1D856BF241}";
constexpr wchar_t kClassKey[] = L"CLSID\\{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}";
constexpr wchar_t kDeviceKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

std::wstring RegistryString(HKEY root, const wchar_t* key, const wchar_t* value) {
  wchar_t buffer[300] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
  return buffer;
}

bool KeyExists(HKEY root, const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Waits (bounded) until the condition holds.
bool Eventually(const std::function<bool()>& condition) {
  for (int turn = 0; turn < 3000; ++turn) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

bool HostFileExists(const std::wstring& windowsPath) {
  std::string host;
  struct stat info {};
  return lmn45::platform::fs::WindowsToHostPath(windowsPath, host) == ERROR_SUCCESS && ::lstat(host.c_str(), &info) == 0;
}

// Whether the instance's power-on event is signalled (false also when it does not exist).
bool PowerOnSignalled() {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, PowerOnEventName(RegistryString(HKEY_LOCAL_MACHINE, kDeviceKey, L"SymbolicName")).c_str());
  bool signalled = event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  if (event) CloseHandle(event);
  return signalled;
}

TEST(DeviceInstallTest, AScannerPresentBeforeTheManagerStartsIsInstalledAsOnePluggedInLater) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  ProgramProcess simulator("sim/daemon/lmn45sim", {"--serial", "DEVINST2"});
  ASSERT_EQ(simulator.ReadLine(), "ready DEVINST2");
  ProgramProcess manager("platform/services/lmn45scm", {});
  ASSERT_EQ(manager.ReadLine(), "ready");
  SC_HANDLE service = WaitForRunningService(kInstance);
  ASSERT_NE(service, nullptr) << "the instance of the scanner present at the start was not installed and started";
  // Its device key names its HAL class, as clients need.
  EXPECT_EQ(RegistryString(HKEY_LOCAL_MACHINE, kDeviceKey, L"HAL_CLSID"), L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}");
  EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, kAppIdKey, L"LocalService"), kInstance);
  EXPECT_TRUE(Eventually(PowerOnSignalled));
  StopEverything(service, simulator, manager);
}

TEST(DeviceInstallTest, AnUnpluggedScannersInstanceRunsOnAndADeletedOneLeavesNothingBehind) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  ProgramProcess manager("platform/services/lmn45scm", {});
  ASSERT_EQ(manager.ReadLine(), "ready");
  ProgramProcess simulator("sim/daemon/lmn45sim", {"--serial", "DEVINST3"});
  ASSERT_EQ(simulator.ReadLine(), "ready DEVINST3");
  SC_HANDLE service = WaitForRunningService(kInstance);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(Eventually(PowerOnSignalled));
  const std::wstring halPath = RegistryString(HKEY_LOCAL_MACHINE, kDeviceKey, L"HAL_PATH");
  ASSERT_TRUE(HostFileExists(halPath));

  // Unplugged, the scanner is gone for the service (its power-on event is reset) and the
  // service runs on, ready for its return.
  std::string output;
  ASSERT_EQ(lmn45::testing::RunProgram("tools/simctl/lmn45simctl", {"--serial", "DEVINST3", "unplug"}, output), 0)
      << output;
  EXPECT_TRUE(Eventually([] { return !PowerOnSignalled(); })) << "the removal did not reach the service";
  EXPECT_EQ(lmn45::testing::QueryStatus(service).dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  CloseServiceHandle(service);

  // Deleted by the operator, the instance goes whole: its service (and process), its
  // registration, its copy of the program and what the manager kept of it.
  ASSERT_EQ(lmn45::testing::RunProgram("tools/sc/lmn45sc", {"delete", "lmn45halsvc_0000_0"}, output), 0) << output;
  EXPECT_NE(output.find("deleted lmn45halsvc_0000_0"), std::string::npos) << output;
  EXPECT_TRUE(Eventually([] {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE gone = manager ? OpenServiceW(manager, kInstance, SERVICE_QUERY_STATUS) : nullptr;
    DWORD error = GetLastError();
    if (gone) CloseServiceHandle(gone);
    if (manager) CloseServiceHandle(manager);
    return !gone && error == ERROR_SERVICE_DOES_NOT_EXIST;
  })) << "the service is still there";
  EXPECT_FALSE(HostFileExists(halPath)) << "the copy of the program is still there";
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_EQ(RegistryString(HKEY_CLASSES_ROOT, kAppIdKey, L"LocalService"), L"");
  struct stat info {};
  std::string log = lmn45::platform::services::ScmFolder() + "/log/lmn45halsvc_0000_0.log";
  EXPECT_NE(::lstat(log.c_str(), &info), 0) << "the manager kept the service's log";

  // The scanner keeps its device key: plugged in again, it gets its instance anew.
  ASSERT_EQ(lmn45::testing::RunProgram("tools/simctl/lmn45simctl", {"--serial", "DEVINST3", "replug"}, output), 0)
      << output;
  service = WaitForRunningService(kInstance);
  ASSERT_NE(service, nullptr) << "the scanner's instance was not installed again";
  EXPECT_TRUE(HostFileExists(halPath));
  StopEverything(service, simulator, manager);
}

TEST(DeviceInstallTest, AnArrivingScannerGetsItsServiceInstanceInstalledAndRunning) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  ProgramProcess manager("platform/services/lmn45scm", {});
  ASSERT_EQ(manager.ReadLine(), "ready");
  {
    ProgramProcess simulator("sim/daemon/lmn45sim", {"--serial", "DEVINST1"});
    ASSERT_EQ(simulator.ReadLine(), "ready DEVINST1");
    SC_HANDLE service = WaitForRunningService(L"lmn45halsvc_0000_0");
    ASSERT_NE(service, nullptr) << "the instance was not installed and started";
    std::wstring localService;
    wchar_t buffer[64] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"AppID\\{5E5F227A-CC79-4EA6-A6B1-CA1D856BF241}", L"LocalService",
                           RRF_RT_REG_SZ, nullptr, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), L"lmn45halsvc_0000_0");
    CloseServiceHandle(service);
    simulator.Stop(SIGTERM);
  }
  // Plugged in again, the scanner keeps its key and its instance.
  ProgramProcess again("sim/daemon/lmn45sim", {"--serial", "DEVINST1"});
  ASSERT_EQ(again.ReadLine(), "ready DEVINST1");
  SC_HANDLE service = WaitForRunningService(L"lmn45halsvc_0000_0");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(lmn45::platform::pnp::InstalledDevices().size(), 1u);
  StopEverything(service, again, manager);
}

}  // namespace
