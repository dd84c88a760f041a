// The panels in the Qt host against a simulated scanner through the whole stack: the in-process
// HAL, the HAL service instance that the device installation started, the driver and the
// simulator, each of the last three a process of its own.
#include <signal.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "cfgui/ModuleUtilities.h"
#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "hosts/qthost/QtHost.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/com/Com.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"

namespace lmn45::cfgui::testing {
namespace {

using lmn45::testing::ProgramProcess;

constexpr wchar_t kService[] = L"lmn45halsvc_0000_0";

// Waits (bounded) until the service runs; its handle, or null.
SC_HANDLE WaitForRunningService() {
  for (int turn = 0; turn < 3000; ++turn) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, kService, SERVICE_QUERY_STATUS | SERVICE_STOP) : nullptr;
    if (manager) CloseServiceHandle(manager);
    if (service && lmn45::testing::QueryStatus(service).dwCurrentState == SERVICE_RUNNING) return service;
    if (service) CloseServiceHandle(service);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_manager = std::make_unique<ProgramProcess>("platform/services/lmn45scm", std::vector<std::string>{});
    ASSERT_EQ(m_manager->ReadLine(), "ready");
    m_simulator = std::make_unique<ProgramProcess>("sim/daemon/lmn45sim", std::vector<std::string>{"--serial", "CFGUI001"});
    ASSERT_EQ(m_simulator->ReadLine(), "ready CFGUI001");
    m_service = WaitForRunningService();
    ASSERT_NE(m_service, nullptr) << "the scanner's HAL service did not start";
    m_host = std::make_unique<lmn45::qthost::QtHost>([this](const QString& line) { m_log << line; });
    ASSERT_TRUE(m_host->LoadPlugin(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll"));
    std::vector<lmn45::qthost::HostDevice> devices = lmn45::qthost::FindHostDevices();
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(m_host->Bind(devices[0]), S_OK);
    m_module = qobject_cast<KXScannerQTModule*>(m_host->Module());
    ASSERT_NE(m_module, nullptr);
  }
  void TearDown() override {
    m_host.reset();
    CoUninitialize();
    if (m_service) {
      SERVICE_STATUS status{};
      ControlService(m_service, SERVICE_CONTROL_STOP, &status);
      lmn45::testing::WaitForState(m_service, SERVICE_STOPPED);
      CloseServiceHandle(m_service);
    }
    if (m_simulator) m_simulator->Stop(SIGTERM);
    if (m_manager) m_manager->Stop(SIGTERM);
  }

  Ui::KXScannerQTModuleConfigPanel& Form() { return *m_module->ConfigForm(); }
  // The information document as the HAL answers it now.
  std::wstring Info(const wchar_t* element) {
    BSTR xml = nullptr;
    EXPECT_EQ(CallControl(m_host->Hal(), ZELHAL_CC_INFO, nullptr, &xml), S_OK);
    MSXML6StoreSTL store;
    std::wstring text;
    if (xml && store.ParseXML(xml) && store.SeekRootNode()) store.GetString((L"/ZELScanner/" + std::wstring(element)).c_str(), text);
    SysFreeString(xml);
    return text;
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  std::unique_ptr<ProgramProcess> m_manager;
  std::unique_ptr<ProgramProcess> m_simulator;
  SC_HANDLE m_service = nullptr;
  std::unique_ptr<lmn45::qthost::QtHost> m_host;
  KXScannerQTModule* m_module = nullptr;
  QStringList m_log;
};

TEST_F(EndToEndTest, TheHostShowsAndChangesTheSimulatedScanner) {
  // The page shows what the device reports.
  ASSERT_EQ(m_host->Tabs()->count(), 2);
  EXPECT_EQ(m_host->Tabs()->tabText(0), "&LMN45");
  // Either panel can be brought to the front by its name; another name changes nothing.
  const std::pair<const char*, int> tabs[] = {{"document", 1}, {"other", 1}, {"device", 0}};
  for (const auto& [name, current] : tabs) {
    EXPECT_EQ(m_host->ShowTab(QString::fromLatin1(name)), std::string(name) != "other") << name;
    EXPECT_EQ(m_host->Tabs()->currentIndex(), current) << name;
  }
  EXPECT_TRUE(m_host->Tabs()->currentWidget()->isAncestorOf(Form().layoutWidget));
  const struct {
    QLabel* label;
    const wchar_t* element;
  } shown[] = {
      {Form().m_lblScnrCfgSerNumVal, L"SerialNumber"},        {Form().m_lblScnrCfgFwVersionVal, L"FirmwareVersion"},
      {Form().m_lblScnrCfgPadCtVal, L"SeparationRollerScanCount"}, {Form().m_lblScnrCfgRollerCtVal, L"RollerScanCount"},
      {Form().m_lblScnrCfgScanHistorySimplexVal, L"ADFSimplexCount"}, {Form().m_lblScnrCfgJamCtVal, L"ADFJamCount"},
  };
  for (const auto& c : shown) {
    std::wstring value = Info(c.element);
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(c.label->text().toStdWString(), value) << c.label->objectName().toStdString();
  }
  EXPECT_NE(Form().m_lblScnrCfgSerNumVal->text(), "XXXXXXXXXXXXXXXXXXXXXXX");
  EXPECT_NE(Info(L"RollerScanCount"), L"0");

  // A roller reset zeroes the device's counter; a new host process sees it.
  m_log.clear();
  std::vector<SeenBox> boxes = AnswerBoxes([&] { Form().m_btnScnrCfgRollerCtReset->click(); });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Form().m_lblScnrCfgRollerCtVal->text(), "0");
  EXPECT_TRUE(m_log.contains("signal moduleSettingsHaveChanged"));
  std::string output;
  EXPECT_EQ(lmn45::testing::RunProgram("hosts/qthost/lmn45qthost", {"--print", "--quit"}, output), 0) << output;
  EXPECT_NE(output.find("m_lblScnrCfgRollerCtVal=0\n"), std::string::npos) << output;

  // Power-off 20, then sleep 30: the device keeps 30 and 30.
  Form().m_spnScnrCfgPwrOff->setValue(20);
  boxes = AnswerBoxes([&] { Form().m_btnScnrCfgOffTimeoutSet->click(); });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Info(L"PowerOffTimeout"), L"20");
  Form().m_spnScnrCfgPwrSave->setValue(30);
  boxes = AnswerBoxes([&] { Form().m_btnScnrCfgTimeoutSet->click(); });
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Info(L"PowerSaveTimeout"), L"30");
  EXPECT_EQ(Info(L"PowerOffTimeout"), L"30");
  EXPECT_EQ(Form().m_spnScnrCfgPwrOff->value(), 30);

  // "Delicate" makes the paper handling Fragile.
  m_module->DocForm()->m_cbxScnrDocSpeed->setCurrentIndex(1);
  BSTR current = nullptr;
  ASSERT_EQ(CallControl(m_host->Hal(), ZELHAL_CC_GET_CURRENT, nullptr, &current), S_OK);
  MSXML6StoreSTL store;
  std::wstring paper;
  ASSERT_TRUE(current && store.ParseXML(current) && store.SeekRootNode());
  SysFreeString(current);
  EXPECT_TRUE(store.GetString(L"/.//PaperHandling/Enum/Value[@IsCurrent=\"true\"]", paper));
  EXPECT_EQ(paper, L"Fragile");

  // Another process holding the device's lock: the busy box, once the reset's lock has waited
  // its 5000 ms in the service.
  ProgramProcess locker("cfgui/tests/cfguitestlocker", {});
  ASSERT_EQ(locker.ReadLine(), "locked 0x00000000");
  boxes = AnswerBoxes([&] { Form().m_btnScnrCfgRollerCtReset->click(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, L"Error Occurred");
  EXPECT_EQ(boxes[0].text, L"The scanner is in use by another application.");
  std::ofstream(m_root.Path() + "/locker.release") << "";
  EXPECT_EQ(locker.Stop(0), 0);
}

TEST_F(EndToEndTest, TheHostSaysWhatWentWrong) {
  m_host.reset();
  std::string output;
  // A screenshot that cannot be written fails the run, with the path and the reason.
  EXPECT_EQ(lmn45::testing::RunProgram("hosts/qthost/lmn45qthost", {"--screenshot", "/nonexistent/s.png", "--quit"},
                                       output),
            1);
  EXPECT_NE(output.find("lmn45qthost: cannot write the screenshot /nonexistent/s.png: No such file or directory\n"),
            std::string::npos)
      << output;
  // An unplugged scanner: its service cannot open it, and the host says so.
  ASSERT_EQ(lmn45::testing::RunProgram("tools/simctl/lmn45simctl", {"--serial", "CFGUI001", "unplug"}, output), 0)
      << output;
  EXPECT_EQ(lmn45::testing::RunProgram("hosts/qthost/lmn45qthost", {"--quit"}, output), 1);
  EXPECT_NE(output.find("lmn45qthost: the scanner is not attached: its HAL service {"), std::string::npos) << output;
  EXPECT_NE(output.find("plug it in"), std::string::npos) << output;
}

}  // namespace
}  // namespace lmn45::cfgui::testing
