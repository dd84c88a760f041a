// The device installation run by the service control manager (lmn45scm as a process of its
// own) when a simulated scanner arrives: the instance is placed, registered and started; a
// scanner that comes back keeps its instance.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"
#include "platform/services/tests/ServiceTestSupport.h"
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
  SERVICE_STATUS status{};
  EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(lmn45::testing::WaitForState(service, SERVICE_STOPPED));
  CloseServiceHandle(service);
  again.Stop(SIGTERM);
  EXPECT_EQ(manager.Stop(SIGTERM), 0);
}

}  // namespace
