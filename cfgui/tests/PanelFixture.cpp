/*
 * Prepares the registry, the fake HAL and the XML documents that the panel tests run against.
 * SetUp writes the device key, creates the HAL and scripts its answers from m_values. Those
 * answers are finished strings, so a test that changes m_values has to call ScriptDocuments again,
 * and has to do so before MakeModule hands the HAL to a new module. TearDown takes things down the
 * other way round, the module first and then the HAL. AnswerBoxes and WaitForFile stand apart from
 * this state and serve tests whose action opens a modal box or leaves a file.
 */
#include "cfgui/tests/PanelFixture.h"

#include <QAbstractButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "interfaces/ZelControlCodes.h"

namespace lmn45::cfgui::testing {

QApplication& App() {
  // QApplication keeps references to argc and argv for its whole life, so they are static too.
  static int argc = 1;
  static char name[] = "cfgui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = [] {
    // The platform is chosen in the QApplication constructor, so the variable must be set before
    // it; a value from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *application;
}

void WriteMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  // A failed ASSERT leaves only this helper, and the calling test runs on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: "LMN45" counts as 6 characters times the
  // size of wchar_t.
  EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void WriteMachineDword(const std::wstring& key, const wchar_t* name, DWORD value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

// An entry erased from info leaves no element at all, not an empty one. Values are inserted
// unescaped, so they must not contain markup characters.
std::wstring DeviceValues::Info() const {
  std::wstring xml = L"<ZELScanner>";
  for (const auto& [name, value] : info) xml += L"<" + name + L">" + value + L"</" + name + L">";
  return xml + L"</ZELScanner>";
}

std::wstring DeviceValues::Supported() const {
  std::wstring speed;
  // For example, 3 gives the values 0, 1 and 2, while 0 gives an empty Enum.
  if (scanSpeedValues >= 0) {
    speed = L"<ScanSpeed><IsEnabled><Enum>";
    for (int i = 0; i < scanSpeedValues; ++i) speed += L"<Value>" + std::to_wstring(i) + L"</Value>";
    speed += L"</Enum></IsEnabled></ScanSpeed>";
  }
  return L"<Scanner Name=\"LMN45\"><HardwareSettings><SleepTimeout><Range><Value " + sleepRange + L">" + sleepValue +
         L"</Value></Range></SleepTimeout><OffTimeout><Range><Value " + offRange + L">" + offValue +
         L"</Value></Range></OffTimeout></HardwareSettings><DocumentSources><DocumentSource ID=\"ADF\">"
         L"<PaperHandling><Enum>" +
         paperHandling + L"</Enum></PaperHandling>" + speed + L"</DocumentSource></DocumentSources></Scanner>";
}

// One document can serve for both, as it carries ranges, values and the IsCurrent mark together.
std::wstring DeviceValues::Current() const { return Supported(); }

bool WaitForFile(const std::string& path) {
  for (int turn = 0; turn < 3000; ++turn) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Works only if the action runs an event loop, as a modal box does, since the timer fires from
// there.
std::vector<SeenBox> AnswerBoxes(const std::function<void()>& action) {
  std::vector<SeenBox> seen;
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer may fire again before an answered box has closed; the property keeps it from being
    // recorded and clicked twice.
    if (box == nullptr || box->property("lmn45Answered").toBool()) return;
    box->setProperty("lmn45Answered", true);
    // Read before the click, which may end the box's life.
    seen.push_back({box->windowTitle().toStdWString(), box->text().toStdWString(), box->icon() == QMessageBox::Critical});
    QList<QAbstractButton*> buttons = box->buttons();
    if (!buttons.isEmpty()) buttons.first()->click();
  });
  watcher.start();
  action();
  watcher.stop();
  return seen;
}

void PanelTest::SetUp() {
  App();
  WriteMachineString(kDeviceKey, L"HAL_CLSID", kGuid);
  WriteMachineString(kDeviceKey, L"FriendlyName", L"Kestrelon Lumerin N45 #2");
  WriteMachineString(kDeviceKey, L"HAL_MODEL", L"LMN45");
  WriteMachineString(kDeviceKey, L"SymbolicName",
                     L"\\\\?\\usb#vid_2f45&pid_0145#SIM0001#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
  WriteMachineString(kDeviceKey, L"FIRMWARE_UPDATER", L"cfguitestupdater.exe");
  if (m_hal) m_hal->Release();
  m_hal = new FakeHal;
  ScriptDocuments();
}

void PanelTest::TearDown() {
  // A test may have deleted the module itself; the QPointer is then null and the delete does
  // nothing.
  delete m_module.data();
  if (m_hal) m_hal->Release();
  m_hal = nullptr;
}

void PanelTest::ScriptDocuments() {
  m_hal->answers[ZELHAL_CC_INFO] = {S_OK, m_values.Info()};
  m_hal->answers[ZELHAL_CC_GET_SUPPORTED] = {S_OK, m_values.Supported()};
  m_hal->answers[ZELHAL_CC_GET_CURRENT] = {S_OK, m_values.Current()};
  m_hal->answers[ZELHAL_CC_SET_CURRENT] = {S_OK, L"<Result><ErrorCode>0</ErrorCode></Result>"};
  m_hal->answers[ZELHAL_CC_RESET_SCANNER_COUNTER] = {S_OK, L"<Result/>"};
  m_hal->answers[ZELHAL_CC_EXEC_CONTROL] = {S_OK, L"<Result/>"};
}

void PanelTest::MakeModule() {
  // Widgets taken from the previous module's form are gone after this.
  delete m_module.data();
  m_module = new KXScannerQTModule;
  QString guid = QString::fromWCharArray(kGuid);
  m_module->setGuid(guid);
  m_module->setModule_Instance(m_hal);
}

}  // namespace lmn45::cfgui::testing
