// The property sheet against the simulated scanner through the in-process HAL, the HAL
// service and the driver.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hosts/sheethost/PropertySheetHost.h"
#include "platform/com/Com.h"
#include "platform/fs/WinPath.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::ProgramProcess;

// Runs the whole chain for one scanner. The fixture starts the service manager program, then the
// simulated scanner, and waits until the scanner's HAL service reports that it is running. The
// test then opens the sheet on the device's class key and reads and changes the pages' Qt widgets
// by object name. Settings travel through HWProps.ini, which is filled before the first sheet
// opens and read back after OK. TearDown stops the service while both programs still run.
constexpr wchar_t kClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Tries 3000 times with a 10 ms pause, so a service that never runs costs at least 30 seconds and
// gives nullptr. The caller owns the returned handle and must close it.
SC_HANDLE WaitForRunningService() {
  for (int turn = 0; turn < 3000; ++turn) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, L"lmn45halsvc_0000_0", SERVICE_QUERY_STATUS | SERVICE_STOP)
                                : nullptr;
    if (manager) CloseServiceHandle(manager);
    // A service that exists but is still starting is closed below and opened afresh on the next
    // turn, so waiting leaks no handles.
    if (service && lmn45::testing::QueryStatus(service).dwCurrentState == SERVICE_RUNNING) return service;
    if (service) CloseServiceHandle(service);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

template <class Widget>
Widget* Find(const char* name) {
  for (QWidget* widget : QApplication::allWidgets())
    if (widget->objectName() == QLatin1String(name))
      if (auto* found = qobject_cast<Widget*>(widget)) return found;
  return nullptr;
}

class SheetEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    setenv("XDG_DATA_HOME", (m_root.Path() + "/xdg").c_str(), 1);
    m_manager = std::make_unique<ProgramProcess>("platform/services/lmn45scm", std::vector<std::string>{});
    ASSERT_EQ(m_manager->ReadLine(), "ready");
    m_simulator = std::make_unique<ProgramProcess>("sim/daemon/lmn45sim", std::vector<std::string>{"--serial", "SHEET001"});
    ASSERT_EQ(m_simulator->ReadLine(), "ready SHEET001");
    m_service = WaitForRunningService();
    ASSERT_NE(m_service, nullptr) << "the scanner's HAL service did not start";
    ASSERT_TRUE(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\HWProps.ini",
                                                      m_ini) == ERROR_SUCCESS);
  }
  void TearDown() override {
    CoUninitialize();
    // gtest calls TearDown even after a failed assertion in SetUp, so the service and either
    // program may be missing here.
    if (m_service) {
      SERVICE_STATUS status{};
      ControlService(m_service, SERVICE_CONTROL_STOP, &status);
      lmn45::testing::WaitForState(m_service, SERVICE_STOPPED);
      CloseServiceHandle(m_service);
    }
    if (m_simulator) m_simulator->Stop(SIGTERM);
    if (m_manager) m_manager->Stop(SIGTERM);
  }
  std::string Ini() {
    std::ifstream in(m_ini, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declared first and therefore destroyed last, after the process objects that work under this
  // root.
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<ProgramProcess> m_manager, m_simulator;
  SC_HANDLE m_service = nullptr;
  std::string m_ini;
};

TEST_F(SheetEndToEndTest, BothPagesShowTheDeviceAndTheIni) {
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // sheet reads it.
  std::ofstream(m_ini, std::ios::binary) << "[TWAIN]\r\nTWAIN_AutoClose=1\r\n";
  const std::wstring deviceKey = std::wstring(kClassKey) + L"\\0000";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    lmn45::outside::PropertySheetHost sheet;
    ASSERT_TRUE(sheet.Load(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll"));
    ASSERT_EQ(sheet.OpenDevice(deviceKey), 2);
    auto* serial = Find<QLabel>("m_lblScnrCfgSerNumVal");
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->text(), "LMN45SIM0001");  // the simulated scanner's own serial number
    auto* autoClose = Find<QCheckBox>("m_chkDriversTWAINAutoClose");
    ASSERT_NE(autoClose, nullptr);
    // The file was filled once, before the loop, so in round 1 this also shows that the save of
    // round 0 kept the value.
    EXPECT_TRUE(autoClose->isChecked());
    // Round 0 sets the lock and round 1 clears it, so the second save has to replace the 1 left by
    // the first with 0.
    Find<QCheckBox>("m_chkDriversLock")->setChecked(round == 0);
    sheet.PressOk();
    EXPECT_NE(Ini().find(round == 0 ? "DriversSettingsLock=1" : "DriversSettingsLock=0"), std::string::npos);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // The last destruction closed the device: the second round's sheet opens it again.
  }
}

}  // namespace
