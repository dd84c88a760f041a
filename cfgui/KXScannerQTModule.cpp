/*
 * Builds the scanner's user interface in one of two modes. As a plug-in the module sets up a
 * settings form and a document form on panels of its own, and the host fetches their widgets
 * through the getters. As a property sheet page it draws the settings form on itself, on page 0
 * alone, and tells the sheet of changes through a callback. Both constructors create the forms
 * before ConnectFormSlots and HideUnusedWidgets, which skip forms that do not exist. User changes
 * set m_nChanged, and ApplyChanges then stores what belongs to the current page.
 */
#include "cfgui/KXScannerQTModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <utility>

#include "cfgui/KXPanel.h"
#include "cfgui/ModuleUtilities.h"
#include "cfgui/PropertyPageHost.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "common/trace/FuncTrace.h"
#include "platform/thread/qt/QtPumpingWait.h"

namespace {

// Each item of a combo without a tool tip gets its own text as tool tip.
void SetComboItemToolTips(QComboBox* combo) {
  if (combo == nullptr) return;
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemData(i, Qt::ToolTipRole).toString().isEmpty()) combo->setItemData(i, combo->itemText(i), Qt::ToolTipRole);
}

}  // namespace

KXScannerQTModule::KXScannerQTModule() : CKXScannerQTModuleBase(nullptr, -1) {
  SetLogDisplayName(LOGNAME_SCANNER_DRIVER_UI);
  // Waits of this module on the host's GUI thread keep the host's events running.
  lmn45::platform::qt::InstallQtPumpingWait();
  PropertyPageHost::Instance().LoadTranslations();
  // The panels are children of the module, so Qt deletes them with it. The form objects are not
  // widgets and are deleted in the destructor.
  m_pConfigPanel = new KXPanel(this);
  m_pDocPanel = new KXPanel(this);
  m_pConfigForm = new Ui::KXScannerQTModuleConfigPanel;
  m_pConfigForm->setupUi(m_pConfigPanel);
  m_pDocForm = new Ui::KXScannerQTModuleDocPanel;
  m_pDocForm->setupUi(m_pDocPanel);
  ConnectFormSlots();
  InitVars();
  HideUnusedWidgets();
  // Needs the combo's items and therefore follows setupUi.
  SetComboItemToolTips(m_pDocForm->m_cbxScnrDocSpeed);
  connect(m_pDocForm->m_lnkScnrDocHelp, &QLabel::linkActivated, this, &KXScannerQTModule::slotOnLinkActivated);
}

KXScannerQTModule::KXScannerQTModule(QTPropSheetConnector* connector, QWidget* parentWidget, void* userData,
                                     int pageIndex, PageChangedCallback callback)
    : CKXScannerQTModuleBase(parentWidget, pageIndex) {
  SetLogDisplayName(LOGNAME_SCANNER_DRIVER_UI);
  lmn45::platform::qt::InstallQtPumpingWait();
  m_pConnector = connector;
  m_pParentWidget = parentWidget;
  m_pUserData = userData;
  m_pPageChangedCallback = callback;
  PropertyPageHost::Instance().LoadTranslations();
  // Other pages get no form here, so code shared between pages has to test the form pointers.
  if (pageIndex == 0) {
    m_pConfigForm = new Ui::KXScannerQTModuleConfigPanel;
    m_pConfigForm->setupUi(this);
    ConnectFormSlots();
    HideUnusedWidgets();
    AdjustChildSizes(this);
  }
  InitVars();
}

KXScannerQTModule::~KXScannerQTModule() {
  // Pairs with the LoadTranslations call that each constructor makes.
  PropertyPageHost::Instance().ForgetTranslations();
  delete m_pConfigForm;
  delete m_pDocForm;
}

void KXScannerQTModule::InitVars() {
  // The code also names the picture that getImage loads, ":/images/LMN45.png". In the tab name Qt
  // reads the "&" as marking L for the keyboard shortcut.
  m_strModelCode = QStringLiteral("LMN45");
  m_strTabName = QStringLiteral("&") + m_strModelCode;
  m_strDisplayName = QStringLiteral("Kestrelon Lumerin N45");
  m_strPanelStyleSheet = QStringLiteral(
      "{border-bottom: 2px solid #120536; "
      "background-color: qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #5636A8,stop:1 #150642); "
      "background-image: url(:/images/JTConnectorKestrelon.png); "
      "background-repeat: no-repeat; "
      "background-position: top left;}");
  QDir fonts(QStringLiteral(":/fonts"), QStringLiteral("*"), QDir::NoSort, QDir::Files);
  for (const QFileInfo& file : fonts.entryInfoList()) {
    // -1 means that the font could not be loaded. The user is warned and the loop goes on with the
    // next file.
    if (QFontDatabase::addApplicationFont(file.absoluteFilePath()) == -1)
      QMessageBox::warning(this, QStringLiteral("Error In Driver UI Module"),
                           QStringLiteral("Unable to load font \"%1\" from the resources.").arg(file.fileName()),
                           QMessageBox::Ok);
  }
  m_strPanelFontFamily = QFont().family();
}

// The widgets are hidden, not deleted, so their pointers stay valid for ConnectFormSlots and for
// ApplyChanges, which still reads m_chkFW.
void KXScannerQTModule::HideUnusedWidgets() {
  if (m_pConfigForm == nullptr) return;
  Ui::KXScannerQTModuleConfigPanel& ui = *m_pConfigForm;
  for (QWidget* widget : std::initializer_list<QWidget*>{
           ui.m_lblScnrCfgAboutDofsHdr, ui.m_lblScnrCfgAboutDofsVal, ui.m_btnScnrCfgScanHistorySimplexReset,
           ui.m_btnScnrCfgScanHistoryDuplexReset, ui.m_btnScnrCfgMultifeedCtReset, ui.m_btnScnrCfgJamCtReset,
           ui.m_chkFW, ui.m_lblFW, ui.m_btnUpdateFirmware})
    widget->hide();
}

// Call it once per module: Qt keeps repeated connections, and a second call would make one click
// run its slot twice.
void KXScannerQTModule::ConnectFormSlots() {
  if (m_pConfigForm != nullptr) {
    Ui::KXScannerQTModuleConfigPanel& ui = *m_pConfigForm;
    const std::pair<QAbstractButton*, void (KXScannerQTModule::*)(bool)> buttons[] = {
        {ui.m_btnScnrCfgPadCtReset, &KXScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked},
        {ui.m_btnScnrCfgRollerCtReset, &KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked},
        {ui.m_btnScnrCfgScanHistorySimplexReset, &KXScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked},
        {ui.m_btnScnrCfgScanHistoryDuplexReset, &KXScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked},
        {ui.m_btnScnrCfgMultifeedCtReset, &KXScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked},
        {ui.m_btnScnrCfgJamCtReset, &KXScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked},
        {ui.m_btnScnrCfgTimeoutSet, &KXScannerQTModule::on_m_btnScnrCfgTimeoutSet_clicked},
        {ui.m_btnScnrCfgOffTimeoutSet, &KXScannerQTModule::on_m_btnScnrCfgOffTimeoutSet_clicked},
        {ui.m_btnScnrCfgTimeoutReset, &KXScannerQTModule::on_m_btnScnrCfgTimeoutReset_clicked},
        {ui.m_btnScnrCfgOffTimeoutReset, &KXScannerQTModule::on_m_btnScnrCfgOffTimeoutReset_clicked},
        {ui.m_btnUpdateFirmware, &KXScannerQTModule::on_m_btnUpdateFirmware_clicked},
    };
    for (const auto& [button, slot] : buttons) connect(button, &QAbstractButton::clicked, this, slot);
    connect(ui.m_chkFW, &QCheckBox::stateChanged, this, &KXScannerQTModule::on_m_chkFW_stateChanged);
  }
  // Connected after setupUi, so what setupUi does to the combo does not reach the slot, which
  // writes to the scanner.
  if (m_pDocForm != nullptr)
    connect(m_pDocForm->m_cbxScnrDocSpeed, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KXScannerQTModule::on_m_cbxScnrDocSpeed_currentIndexChanged);
}

// Does nothing; calls through a const module end here, others reach the overload below, which
// refreshes.
void KXScannerQTModule::notifyChanged() const {}

void KXScannerQTModule::notifyChanged() {
  GetScannerInfo();
  // With a connector the module is a property sheet page, and the document settings are left
  // alone.
  if (m_pConnector == nullptr && m_pDocForm != nullptr) UpdateDocSettings();
}

void KXScannerQTModule::RefreshPanels() {
  if (m_pConfigForm != nullptr) GetScannerInfo();
  if (m_pDocForm != nullptr) UpdateDocSettings();
}

// The pictures made here are new objects that the module does not keep, so the caller has to
// delete them.
QPixmap* KXScannerQTModule::getImage(unsigned int id) const {
  switch (id) {
    case 0: return new QPixmap(QStringLiteral(":/images/") + m_strModelCode + QStringLiteral(".png"));
    case 3: return new QPixmap(QStringLiteral(":/images/JTConnectorKestrelon.png"));
    case 4: return new QPixmap(QStringLiteral(":/images/JTLogoKestrelon.png"));
    default: return CKXScannerQTModuleBase::getImage(id);
  }
}

// There is one panel, so an index above 0 gives null, as does a missing form. The host receives
// the form's inner layoutWidget, not the KXPanel around it.
QWidget* KXScannerQTModule::getDocPanelUI(unsigned int index) const {
  return index == 0 && m_pDocForm ? m_pDocForm->layoutWidget : nullptr;
}

const QString& KXScannerQTModule::getDocPanelTabName(unsigned int) const { return m_strTabName; }

QWidget* KXScannerQTModule::getCfgPanelUI(unsigned int index) const {
  return index == 0 && m_pConfigForm ? m_pConfigForm->layoutWidget : nullptr;
}

const QString& KXScannerQTModule::getCfgPanelTabName(unsigned int) const { return m_strTabName; }

void KXScannerQTModule::InitControls() {
  if (HasAppsSettings()) UpdateAppsSettings();
  if (DriversForm() != nullptr) LoadDriverSettingsPage();
}

int KXScannerQTModule::ApplyChanges() {
  if (m_nChanged && m_nPageIndex == 0 && m_pConfigForm != nullptr) {
    // Only a firmware-check choice the user made is written: the box starts from the stored
    // value, which may be one the box cannot show (1).
    bool checked = m_pConfigForm->m_chkFW->isChecked();
    // Ticking the box and clearing it again ends at the value read and writes nothing. A real
    // change stores 0 for a ticked box and 2 for a cleared one.
    if (m_bFirmwareCheckChangedByUser && checked != m_bFirmwareCheckRead) {
      setNotAsking(checked ? 0 : 2);
      // The stored choice becomes the new base, so another apply without a change does not write
      // it again.
      m_bFirmwareCheckRead = checked;
    }
    m_bFirmwareCheckChangedByUser = false;
  } else if (m_nChanged && m_nPageIndex != 0) {
    ApplyDriverSettingsPage();
  }
  return 1;
}

// The signal cannot tell the user from code. Code that sets the box has to block it or clear
// m_bFirmwareCheckChangedByUser afterwards, or a loaded value would pass for the user's choice.
void KXScannerQTModule::on_m_chkFW_stateChanged(int) {
  m_bFirmwareCheckChangedByUser = true;
  m_nChanged = 1;
  if (m_pPageChangedCallback) m_pPageChangedCallback(m_pUserData, 1);
}

void KXScannerQTModule::slotOnLinkActivated(const QString& link) {
  FUNC_TRACE(L"slotOnLinkActivated");
  std::wstring text = link.toStdWString();
  if (CFuncTrace* trace = _funcTrace.Get()) {
    if ((_getDataFlag() & LEC_INFO) != 0 && GetLogObject() != nullptr) trace->Trace(L"link = %s", text.c_str());
  }
  // The link's target decides, not its visible text. An unknown target is logged as a warning and
  // has no other effect.
  if (link == QLatin1String("panel_doc_scnr_help")) {
    QString topic = QStringLiteral("Scanner_Help_CSH.htm");
    QString subtopic = QStringLiteral("docset_scanner_panel");
    emit invokeGlobalHelpTopic(topic, subtopic);
  } else {
    LOG_WARN(L"There is no handler implemented for the link \"%s\".", text.c_str());
  }
}
