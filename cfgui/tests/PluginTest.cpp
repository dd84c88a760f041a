// The plug-in contract as a Qt host sees it: loading, the one live instance, the casts, the
// panels and tab names, the signals by signature, and the device page's form.
#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "platform/fs/WinPath.h"

namespace lmn45::cfgui::testing {
namespace {

// The Qt loader needs a host path, while the tests name the plug-in by the Windows path under
// which it is installed.
QString StagedPlugin(const wchar_t* windowsPath) {
  std::string host;
  EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(windowsPath, host), ERROR_SUCCESS);
  return QString::fromStdString(host);
}

class PluginTest : public PanelTest {};

// Two loaders on the same file stand for two parts of a host that load the plug-in independently.
// They must share one object, and after the host has deleted it the next request must make a new
// one and not return a dangling pointer.
TEST_F(PluginTest, OneLiveInstanceAcrossLoadsAndAFreshOneAfterItWasDeleted) {
  for (const wchar_t* path : {L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll",
                              L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cfgui.dll"}) {
    QPluginLoader first(StagedPlugin(path));
    QPluginLoader second(StagedPlugin(path));
    // The metadata is read from the file itself, so these checks come before anything is
    // instantiated.
    EXPECT_EQ(first.metaData().value("IID").toString(), "Kestrelon_Lumerin_N45_Qt5Interface");
    EXPECT_EQ(first.metaData().value("className").toString(), "KXScannerQTModule");
    EXPECT_TRUE(first.metaData().value("MetaData").toObject().isEmpty());
    // The QPointer turns null when the object dies, which makes the deletion below visible.
    QPointer<QObject> instance = first.instance();
    ASSERT_FALSE(instance.isNull()) << first.errorString().toStdString();
    EXPECT_EQ(second.instance(), instance.data());
    delete instance.data();
    EXPECT_TRUE(instance.isNull());
    // Asked of the second loader on purpose: the new object has to be known to both, as the first
    // one confirms next.
    QPointer<QObject> fresh = second.instance();
    ASSERT_FALSE(fresh.isNull());
    EXPECT_EQ(first.instance(), fresh.data());
    // Leaves no live instance behind when the loop goes on to the other path.
    delete fresh.data();
  }
}

TEST_F(PluginTest, TheCastAnswersTheInterfacesAndClassNames) {
  MakeModule();
  QObject* object = m_module.data();
  EXPECT_NE(qobject_cast<IKesModuleBase*>(object), nullptr);
  EXPECT_NE(qobject_cast<IKesModuleScanner*>(object), nullptr);
  EXPECT_NE(qobject_cast<IKesModuleDocPanel*>(object), nullptr);
  EXPECT_NE(qobject_cast<IKesModuleCfgPanel*>(object), nullptr);
  // The expected pointers are cast to the exact base before they become void*. With several base
  // classes each one can lie at a different address inside the module, so comparing with the plain
  // module pointer would be wrong for the interfaces.
  const struct {
    const char* name;
    void* expected;
  } cases[] = {
      {"com.kestrelon.QtPoC.IKesModule/1.1", static_cast<IKesModuleBase*>(m_module.data())},
      {"com.kestrelon.QtPoC.IKesModuleScanner/1.3", static_cast<IKesModuleScanner*>(m_module.data())},
      {"com.kestrelon.QtPoC.IKesModuleDocPanel/1.1", static_cast<IKesModuleDocPanel*>(m_module.data())},
      {"com.kestrelon.QtPoC.IKesModuleCfgPanel/1.1", static_cast<IKesModuleCfgPanel*>(m_module.data())},
      {"IKesModuleBase", static_cast<IKesModuleBase*>(m_module.data())},
      {"IKesModuleScanner", static_cast<IKesModuleScanner*>(m_module.data())},
      {"IKesModuleDocPanel", static_cast<IKesModuleDocPanel*>(m_module.data())},
      {"IKesModuleCfgPanel", static_cast<IKesModuleCfgPanel*>(m_module.data())},
      {"KXScannerQTModule", m_module.data()},
      {"CKXScannerQTModuleBase", static_cast<CKXScannerQTModuleBase*>(m_module.data())},
      {"QWidget", static_cast<QWidget*>(m_module.data())},
      {"IKesModuleSomethingElse", nullptr},
  };
  // qt_metacast looks up by string, so both the interface identifiers with their versions and the
  // bare class names have to be answered, and an unknown name must give null.
  for (const auto& c : cases) EXPECT_EQ(object->qt_metacast(c.name), c.expected) << c.name;
}

TEST_F(PluginTest, PanelsTabNamesAndFixedAnswers) {
  MakeModule();
  // The module is used through its interface pointers from here on, the way a host holds it after
  // a cast.
  IKesModuleCfgPanel* cfg = m_module.data();
  IKesModuleDocPanel* doc = m_module.data();
  IKesModuleBase* base = m_module.data();
  IKesModuleScanner* scanner = m_module.data();
  EXPECT_EQ(cfg->getCfgPanelUI(0), Form().layoutWidget);
  // There is one device panel, at index 0; any other index tested gets null and not the same panel
  // again.
  EXPECT_EQ(cfg->getCfgPanelUI(1), nullptr);
  EXPECT_EQ(doc->getDocPanelUI(0), m_module->DocForm()->layoutWidget);
  EXPECT_EQ(doc->getDocPanelUI(7), nullptr);
  // Tab names do not depend on the index: index 1 still gets a name although it has no panel.
  for (unsigned index : {0u, 1u, 5u}) {
    EXPECT_EQ(cfg->getCfgPanelTabName(index), "&LMN45");
    EXPECT_EQ(doc->getDocPanelTabName(index), "&LMN45");
  }
  EXPECT_EQ(base->getModuleType(), 1);
  EXPECT_EQ(base->getModelCodes(), QStringList{"LMN45"});
  EXPECT_EQ(base->getModelCode(), "LMN45");
  EXPECT_TRUE(base->isModuleEnabled());
  EXPECT_EQ(scanner->getScannerName(), "Kestrelon Lumerin N45");
  EXPECT_TRUE(scanner->getPanelStyleSheet().contains("background-image: url(:/images/JTConnectorKestrelon.png);"));
  EXPECT_EQ(scanner->getPanelFontFamily(), QFont().family());
  EXPECT_EQ(scanner->mapScannerString("abc"), "abc");
  EXPECT_EQ(scanner->getScannerValue1(), 0);
  EXPECT_EQ(scanner->getScannerValue2(), 0);
  // The title is built from the FriendlyName that SetUp writes to the registry, hence the "#2",
  // whereas getScannerName above returns the name without it.
  EXPECT_EQ(m_module->WindowTitleText(), "Kestrelon Lumerin N45 #2 Properties");
}

TEST_F(PluginTest, TheDevicePageFormAsBuilt) {
  MakeModule();
  Ui::KXScannerQTModuleConfigPanel& ui = Form();
  // The widget on which the form was set up is reached as the parent of layoutWidget, which is the
  // part handed to the host.
  QWidget* carrier = ui.layoutWidget->parentWidget();
  EXPECT_EQ(carrier->objectName(), "KXScannerQTModuleConfigPanel");
  EXPECT_EQ(carrier->size(), QSize(487, 289));
  EXPECT_EQ(carrier->baseSize(), QSize(477, 270));
  EXPECT_EQ(carrier->windowTitle(), "Scanner Config Panel");
  EXPECT_EQ(carrier->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(ui.layoutWidget->geometry(), QRect(17, 14, 460, 271));
  // The hidden column holds the widget's own flag, so it can be checked without showing the panel.
  // The first-scan date is filled from the device document even though its row is hidden. Note
  // that the TWAIN label is captioned "Driver version:" and the driver label "LLD version:".
  const struct {
    QLabel* label;
    const char* text;
    bool hidden;
  } labels[] = {
      {ui.m_lblScnrCfgFwVersionHdr, "Firmware version:", false},
      {ui.m_lblScnrCfgSerNumHdr, "Serial number:", false},
      {ui.m_lblScnrCfgDrvVersionHdr, "LLD version:", false},
      {ui.m_lblScnrCfgTwainVersionHdr, "Driver version:", false},
      {ui.m_lblScnrCfgAboutDofsHdr, "First scan on:", true},
      {ui.m_lblScnrCfgAboutDofsVal, "2024 02 03", true},
      {ui.m_lblScnrCfgPadCtHdr, "Separation roller count:", false},
      {ui.m_lblScnrCfgRollerCtHdr, "Feed roller count:", false},
      {ui.m_lblScnrCfgAdfCtHdr, "Total number of pages scanned:", false},
      {ui.m_lblScnrCfgScanHistorySimplexHdr, "From ADF (simplex):", false},
      {ui.m_lblScnrCfgScanHistoryDuplexHdr, "From ADF (duplex):", false},
      {ui.m_lblScnrCfgMultifeedCtHdr, "Multifeed:", false},
      {ui.m_lblScnrCfgJamCtHdr, "Jam:", false},
      {ui.m_lblFW, "Check for &firmware update", true},
      {ui.m_lblPowerSettings, "Power settings", false},
      {ui.m_lblScnrCfgPwrSave, "&Sleep mode:", false},
      {ui.m_lblScnrCfgPwrOff, "&Power off:", false},
  };
  for (const auto& c : labels) {
    EXPECT_EQ(c.label->text(), c.text) << c.label->objectName().toStdString();
    EXPECT_EQ(c.label->isHidden(), c.hidden) << c.label->objectName().toStdString();
  }
  // The buddy is what makes the & in the label text work: the shortcut moves the focus to the spin
  // box.
  EXPECT_EQ(ui.m_lblScnrCfgPwrSave->buddy(), ui.m_spnScnrCfgPwrSave);
  EXPECT_EQ(ui.m_lblScnrCfgPwrOff->buddy(), ui.m_spnScnrCfgPwrOff);
  // alignment() also holds vertical flags, so the one bit is tested instead of comparing the whole
  // value.
  EXPECT_TRUE(ui.m_lblScnrCfgPadCtVal->alignment() & Qt::AlignRight);
  EXPECT_EQ(ui.m_spnScnrCfgPwrSave->suffix(), " minute(s)");
  EXPECT_EQ(ui.m_spnScnrCfgPwrOff->suffix(), " minute(s)");
  // These buttons carry an icon and no text. Of the six counter resets only the pad's and the
  // roller's are on view; the other four exist but are hidden.
  const struct {
    QPushButton* button;
    bool hidden;
  } buttons[] = {
      {ui.m_btnScnrCfgTimeoutSet, false},     {ui.m_btnScnrCfgTimeoutReset, false},
      {ui.m_btnScnrCfgOffTimeoutSet, false},  {ui.m_btnScnrCfgOffTimeoutReset, false},
      {ui.m_btnScnrCfgPadCtReset, false},     {ui.m_btnScnrCfgRollerCtReset, false},
      {ui.m_btnScnrCfgScanHistorySimplexReset, true}, {ui.m_btnScnrCfgScanHistoryDuplexReset, true},
      {ui.m_btnScnrCfgMultifeedCtReset, true}, {ui.m_btnScnrCfgJamCtReset, true},
  };
  for (const auto& c : buttons) {
    EXPECT_TRUE(c.button->text().isEmpty()) << c.button->objectName().toStdString();
    EXPECT_FALSE(c.button->icon().isNull()) << c.button->objectName().toStdString();
    EXPECT_EQ(c.button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(c.button->isHidden(), c.hidden) << c.button->objectName().toStdString();
  }
  EXPECT_TRUE(ui.m_chkFW->isHidden());
  EXPECT_TRUE(ui.m_btnUpdateFirmware->isHidden());
  EXPECT_EQ(ui.m_btnUpdateFirmware->text(), "Update");
  // findChildren goes down through the whole tree, so a widget added to the form later also needs
  // the NoContextMenu policy to pass.
  for (QWidget* widget : carrier->findChildren<QWidget*>())
    EXPECT_EQ(widget->contextMenuPolicy(), Qt::NoContextMenu) << widget->objectName().toStdString();

  // The tab order, as the focus chain runs through the named widgets.
  const QStringList order{"m_spnScnrCfgPwrSave", "m_btnScnrCfgTimeoutSet", "m_btnScnrCfgTimeoutReset",
                          "m_spnScnrCfgPwrOff", "m_btnScnrCfgOffTimeoutSet", "m_btnScnrCfgOffTimeoutReset",
                          "m_btnScnrCfgPadCtReset", "m_btnScnrCfgRollerCtReset",
                          "m_btnScnrCfgScanHistorySimplexReset", "m_btnScnrCfgScanHistoryDuplexReset",
                          "m_btnScnrCfgMultifeedCtReset", "m_btnScnrCfgJamCtReset", "m_chkFW", "m_btnUpdateFirmware"};
  QStringList seen;
  QWidget* widget = ui.m_spnScnrCfgPwrSave;
  // The focus chain is a ring that also holds widgets outside the list, such as a spin box's inner
  // line edit, so others are skipped and each name is taken once. The limit of 200 steps ends the
  // walk if a listed widget is not in the ring, and the comparison below then fails.
  for (int step = 0; step < 200 && seen.size() < order.size(); ++step, widget = widget->nextInFocusChain())
    if (order.contains(widget->objectName()) && !seen.contains(widget->objectName())) seen << widget->objectName();
  EXPECT_EQ(seen, order);

  Ui::KXScannerQTModuleDocPanel& doc = *m_module->DocForm();
  EXPECT_EQ(doc.layoutWidget->parentWidget()->objectName(), "KXScannerQTModuleDocPanel");
  EXPECT_EQ(doc.layoutWidget->parentWidget()->size(), QSize(349, 93));
  EXPECT_EQ(doc.m_lblScnrDocSpeed->text(), "&Document handling:");
  // Asserted, because the item checks below make sense only with both entries present.
  ASSERT_EQ(doc.m_cbxScnrDocSpeed->count(), 2);
  EXPECT_EQ(doc.m_cbxScnrDocSpeed->itemText(0), "Normal");
  // The user reads "Delicate" where the device document says Fragile; the two texts must not be
  // confused when the value is matched.
  EXPECT_EQ(doc.m_cbxScnrDocSpeed->itemText(1), "Delicate");
  EXPECT_EQ(doc.m_cbxScnrDocSpeed->itemData(1, Qt::ToolTipRole).toString(), "Delicate");
}

// The messages Qt writes while a module is made, kept for the test.
QStringList g_qtMessages;
// A message handler is a plain function pointer and cannot capture, so the texts go to a global
// list.
void KeepQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) { g_qtMessages << text; }

// Checks that the connections are made explicitly. Slots named on_object_signal are also
// candidates for Qt's connection by name, which writes a warning for each such slot without a
// matching child; no such warning may appear for any of the three modules made here.
TEST_F(PluginTest, EveryFormWidgetReachesItsSlotAndNothingIsMatchedByName) {
  g_qtMessages.clear();
  // While the handler is installed Qt's messages are collected and not printed, so the previous
  // one is put back as soon as the modules exist.
  QtMessageHandler previous = qInstallMessageHandler(KeepQtMessage);
  MakeModule();
  // The fourth argument selects the page: 0 gives the device page tested with the config form, 1
  // the page with the driver check boxes.
  QPointer<KXScannerQTModule> devicePage = new KXScannerQTModule(nullptr, nullptr, nullptr, 0, nullptr);
  QPointer<KXScannerQTModule> driverPage = new KXScannerQTModule(nullptr, nullptr, nullptr, 1, nullptr);
  qInstallMessageHandler(previous);
  for (const QString& text : g_qtMessages) EXPECT_FALSE(text.contains("connectSlotsByName")) << text.toStdString();

  // A connection exists when it can be taken apart again.
  using M = KXScannerQTModule;
  using B = CKXScannerQTModuleBase;
  // The module made by the default constructor and the device page made by the long one must both
  // be wired, so the same list runs over each.
  for (KXScannerQTModule* module : {m_module.data(), devicePage.data()}) {
    Ui::KXScannerQTModuleConfigPanel& ui = *module->ConfigForm();
    const std::pair<QAbstractButton*, void (M::*)(bool)> buttons[] = {
        {ui.m_btnScnrCfgPadCtReset, &M::on_m_btnScnrCfgPadCtReset_clicked},
        {ui.m_btnScnrCfgRollerCtReset, &M::on_m_btnScnrCfgRollerCtReset_clicked},
        {ui.m_btnScnrCfgScanHistorySimplexReset, &M::on_m_btnScnrCfgScanHistorySimplexReset_clicked},
        {ui.m_btnScnrCfgScanHistoryDuplexReset, &M::on_m_btnScnrCfgScanHistoryDuplexReset_clicked},
        {ui.m_btnScnrCfgMultifeedCtReset, &M::on_m_btnScnrCfgMultifeedCtReset_clicked},
        {ui.m_btnScnrCfgJamCtReset, &M::on_m_btnScnrCfgJamCtReset_clicked},
        {ui.m_btnScnrCfgTimeoutSet, &M::on_m_btnScnrCfgTimeoutSet_clicked},
        {ui.m_btnScnrCfgOffTimeoutSet, &M::on_m_btnScnrCfgOffTimeoutSet_clicked},
        {ui.m_btnScnrCfgTimeoutReset, &M::on_m_btnScnrCfgTimeoutReset_clicked},
        {ui.m_btnScnrCfgOffTimeoutReset, &M::on_m_btnScnrCfgOffTimeoutReset_clicked},
        {ui.m_btnUpdateFirmware, &M::on_m_btnUpdateFirmware_clicked},
    };
    // disconnect returns true only if that very connection existed. It also removes it, so these
    // modules no longer react to clicks afterwards.
    for (const auto& [button, slot] : buttons)
      EXPECT_TRUE(QObject::disconnect(button, &QAbstractButton::clicked, module, slot)) << button->objectName().toStdString();
    EXPECT_TRUE(QObject::disconnect(ui.m_chkFW, &QCheckBox::stateChanged, module, &M::on_m_chkFW_stateChanged));
  }
  // currentIndexChanged has more than one signature in Qt 5, and QOverload picks the one with an
  // int.
  EXPECT_TRUE(QObject::disconnect(m_module->DocForm()->m_cbxScnrDocSpeed, QOverload<int>::of(&QComboBox::currentIndexChanged),
                                  m_module.data(), &M::on_m_cbxScnrDocSpeed_currentIndexChanged));
  // These slots belong to the base class, hence pointers to members of B. The check boxes are
  // looked up by object name, so renaming one breaks this table.
  const std::pair<const char*, void (B::*)(int)> boxes[] = {
      {"m_chkDriversDefaultWIAUI", &B::on_m_chkDriversDefaultWIAUI_stateChanged},
      {"m_chkDriversTWAINAutoXfer", &B::on_m_chkDriversTWAINAutoXfer_stateChanged},
      {"m_chkDriversTWAINAutoClose", &B::on_m_chkDriversTWAINAutoClose_stateChanged},
      {"m_chkDriversTWAINForceUILess", &B::on_m_chkDriversTWAINForceUILess_stateChanged},
      {"m_chkDriversTWAINProfileOverrides", &B::on_m_chkDriversTWAINProfileOverrides_stateChanged},
      {"m_chkDriversTWAINEndUserCompression", &B::on_m_chkDriversTWAINEndUserCompression_stateChanged},
      {"m_chkDriversTWAINRememberCompression", &B::on_m_chkDriversTWAINRememberCompression_stateChanged},
      {"m_chkDriversTWAINFailOpenNotPresent", &B::on_m_chkDriversTWAINFailOpenNotPresent_stateChanged},
      {"m_chkDriversTWAINTopmost", &B::on_m_chkDriversTWAINTopmost_stateChanged},
      {"m_chkDriversTWAINUnsupportedErr", &B::on_m_chkDriversTWAINUnsupportedErr_stateChanged},
      {"m_chkDriversLock", &B::on_m_chkDriversLock_stateChanged},
      {"m_chkDriversWIA1", &B::on_m_chkDriversWIA1_stateChanged},
  };
  for (const auto& [name, slot] : boxes) {
    auto* box = driverPage->findChild<QCheckBox*>(name);
    // Stops here when the name is unknown, since the next line would use a null pointer.
    ASSERT_NE(box, nullptr) << name;
    EXPECT_TRUE(QObject::disconnect(box, &QCheckBox::stateChanged, driverPage.data(), slot)) << name;
  }
  auto* profile = driverPage->findChild<QComboBox*>("m_cbxDriversProfile");
  ASSERT_NE(profile, nullptr);
  EXPECT_TRUE(QObject::disconnect(profile, QOverload<int>::of(&QComboBox::currentIndexChanged), driverPage.data(),
                                  &B::on_m_cbxDriversProfile_currentIndexChanged));
  // Only m_module is deleted by the fixture; these two were made here and are deleted here.
  delete devicePage.data();
  delete driverPage.data();
}

// The Qt host program with the environment changes env (for env(1)) and the arguments: its exit
// code, standard output and standard error.
struct HostRun {
  // The exit code, or 128 plus the signal number if the process was killed, or -1 if it could not
  // be started.
  int code;
  std::string out, err;
};
// Runs the host through the shell and waits for it to end. popen returns standard output only, so
// standard error goes to a file below root. env and args are inserted without quotes because they
// hold several words; a path with spaces in args must bring its own quotes.
HostRun RunHost(const std::string& root, const std::string& env, const std::string& args) {
  const std::string errFile = root + "/host.err";
  const std::string command = "env " + env + " '" + std::getenv("LMN45_BUILD_DIR") + "/hosts/qthost/lmn45qthost' " +
                              args + " 2>'" + errFile + "'";
  HostRun run{-1, {}, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  // Reads until the end of the output before pclose, so that a host with much to say is not left
  // waiting on a full pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // pclose has waited for the program, so the error file is complete by now.
  std::ifstream in(errFile);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

TEST_F(PluginTest, TheHostSaysWhatIsWrongAndItsUsageWithoutADisplay) {
  // The variables have to be removed and not merely left alone: App() may have set QT_QPA_PLATFORM
  // to offscreen in this process, and the child would inherit it and find a display after all.
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const std::string hint = "lmn45qthost: 'lmn45qthost --help' shows the usage\n";
  // The host's message names the file by its host path too, which depends on the staged root, so
  // the expected text is put together at run time.
  std::string absent;
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files\\Kestrelon\\LMN45\\absent.dll", absent),
            ERROR_SUCCESS);
  // The exit codes follow one scheme: 0 for help, 2 for a command line that is not understood, 1
  // when the host cannot run or cannot load the plug-in. Help and usage errors are answered
  // without a display, so they must come before Qt is started.
  const struct {
    std::string env, args;
    int code;
    std::string outStart, err;
  } cases[] = {
      {noDisplay, "--help", 0, "usage: lmn45qthost [--plugin WINPATH]", ""},
      {noDisplay, "--print --help", 0, "usage: lmn45qthost", ""},
      {noDisplay, "--bogus", 2, "", "lmn45qthost: unknown option '--bogus'\n" + hint},
      {noDisplay, "stray", 2, "", "lmn45qthost: unexpected word 'stray'\n" + hint},
      {noDisplay, "--tab", 2, "", "lmn45qthost: --tab needs a value\n" + hint},
      {noDisplay, "--tab sideways", 2, "", "lmn45qthost: --tab is device or document, not 'sideways'\n" + hint},
      {noDisplay, "--quit", 1, "",
       "lmn45qthost: no display: run it under xvfb-run -a, or with QT_QPA_PLATFORM=offscreen\n"},
      {"QT_QPA_PLATFORM=offscreen", "--plugin 'C:\\Program Files\\Kestrelon\\LMN45\\absent.dll' --quit", 1, "",
       "lmn45qthost: cannot load the plug-in C:\\Program Files\\Kestrelon\\LMN45\\absent.dll: " + absent +
           " does not exist (build lmn45cfgui and copy the build's stage into the root again)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    HostRun run = RunHost(m_root.Path(), c.env, c.args);
    EXPECT_EQ(run.code, c.code);
    // Compares only the beginning, so the rest of the usage text may change. With an empty
    // outStart this holds for any output, hence the stricter check that follows.
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart) << run.out;
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    // Qt may add lines of its own once it runs.
    if (c.err.empty()) {
      // Looks for the prefix of the host's own messages and not for empty output.
      EXPECT_EQ(run.err.find("lmn45qthost:"), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

// What a Qt host connects to the module's signals by their signatures.
class HostReceiver : public QObject {
  Q_OBJECT

 public slots:
  // Keeps the sender that the signal carries, so that the test can see which module reported a
  // change and how often.
  void onSettingsChanged(QObject* module) { changed << module; }
  // The parameters are non-const references, and the slot must repeat that exactly for the
  // connection by signature to succeed.
  void onHelp(QString& topic, QString& subtopic) { topics << topic + "|" + subtopic; }

 public:
  QList<QObject*> changed;
  QStringList topics;
};

TEST_F(PluginTest, SignalsByTheirSignaturesAtIndexesZeroAndOne) {
  MakeModule();
  const QMetaObject& meta = KXScannerQTModule::staticMetaObject;
  // indexOfSignal counts the inherited methods as well; subtracting methodOffset leaves the
  // position within this class. Declaring another signal ahead of these two would shift them and
  // fail here.
  EXPECT_EQ(meta.indexOfSignal("moduleSettingsHaveChanged(QObject*)") - meta.methodOffset(), 0);
  EXPECT_EQ(meta.indexOfSignal("invokeGlobalHelpTopic(QString&,QString&)") - meta.methodOffset(), 1);
  HostReceiver host;
  // Connections by SIGNAL and SLOT strings are matched at run time, so a changed signature
  // compiles and only makes connect return false.
  ASSERT_TRUE(QObject::connect(m_module.data(), SIGNAL(moduleSettingsHaveChanged(QObject*)), &host,
                               SLOT(onSettingsChanged(QObject*))));
  ASSERT_TRUE(QObject::connect(m_module.data(), SIGNAL(invokeGlobalHelpTopic(QString&,QString&)), &host,
                               SLOT(onHelp(QString&,QString&))));
  QLabel* link = m_module->DocForm()->m_lnkScnrDocHelp;
  // Stands in for the user's click on the help link; the label is never shown.
  emit link->linkActivated("panel_doc_scnr_help");
  EXPECT_EQ(host.topics, QStringList{"Scanner_Help_CSH.htm|docset_scanner_panel"});
  // A link the module does not know must be ignored, so the count stays at the one topic from
  // before.
  emit link->linkActivated("somewhere_else");
  EXPECT_EQ(host.topics.size(), 1);
  // The slot is called directly, without a click. The HAL answers the reset with S_OK, and the
  // module must then announce the change once, passing itself as the argument.
  m_module->on_m_btnScnrCfgRollerCtReset_clicked();
  EXPECT_EQ(host.changed, QList<QObject*>{m_module.data()});
}

}  // namespace
}  // namespace lmn45::cfgui::testing

#include "PluginTest.moc"
