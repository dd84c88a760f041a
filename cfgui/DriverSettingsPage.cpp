// The driver page of the property sheet (page 1): the options of the scanner's TWAIN data
// source and WIA driver in HWProps.ini, and the default preset.
#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>

#include <utility>
#include <vector>

#include "cfgui/CCmbBox.h"
#include "cfgui/CKXScannerQTModuleBase.h"
#include "cfgui/DriverPresets.h"
#include "cfgui/HWPropsIni.h"
#include "cfgui/ModuleUtilities.h"
#include "cfgui/ui_DriversConfig.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/ini/PrivateProfile.h"

namespace {

// A check box of the page and its key.
struct IniBox {
  QCheckBox* box;
  const wchar_t* key;
};

// The eleven boxes that are read as they are written, in the order of the load.
std::vector<IniBox> LoadedBoxes(Ui::DriversConfig& ui) {
  // AppliedBoxes swaps the entries at positions 9 and 10, so a box added or moved here must leave
  // kIniTwainSeqUnsupport and kIniDriversSettingsLock at those two places, or the swap there must
  // change with it.
  return {{ui.m_chkDriversDefaultWIAUI, kIniDefaultWiaUi},
          {ui.m_chkDriversTWAINAutoXfer, kIniTwainAutoXfer},
          {ui.m_chkDriversTWAINAutoClose, kIniTwainAutoClose},
          {ui.m_chkDriversTWAINForceUILess, kIniTwainForceUILess},
          {ui.m_chkDriversTWAINProfileOverrides, kIniTwainProfileOverrides},
          {ui.m_chkDriversTWAINEndUserCompression, kIniTwainEndUserCompression},
          {ui.m_chkDriversTWAINRememberCompression, kIniTwainRememberCompression},
          {ui.m_chkDriversTWAINFailOpenNotPresent, kIniTwainFailOpenNotPresent},
          {ui.m_chkDriversTWAINTopmost, kIniTwainTopmost},
          {ui.m_chkDriversTWAINUnsupportedErr, kIniTwainSeqUnsupport},
          {ui.m_chkDriversLock, kIniDriversSettingsLock}};
}

// The same boxes in the order of the apply, which writes the last two the other way round.
std::vector<IniBox> AppliedBoxes(Ui::DriversConfig& ui) {
  std::vector<IniBox> boxes = LoadedBoxes(ui);
  // Position 9 holds kIniTwainSeqUnsupport and 10 kIniDriversSettingsLock, so the apply writes the
  // lock first.
  std::swap(boxes[9], boxes[10]);
  return boxes;
}

// The widgets an administrator may change.
std::vector<QWidget*> Options(Ui::DriversConfig& ui) {
  // The WIA box and the preset combo are added by hand because they are loaded and stored in their
  // own ways and are therefore missing from LoadedBoxes.
  std::vector<QWidget*> options{ui.m_chkDriversWIA1, ui.m_cbxDriversProfile};
  for (const IniBox& entry : LoadedBoxes(ui)) options.push_back(entry.box);
  return options;
}

// One translation context serves both load and apply. ApplyDriverSettingsPage recognises the fixed
// presets by comparing the combo's text with these strings, so both sides must get the same
// translation.
QString Translated(const char* text) { return QCoreApplication::translate("CKXScannerQTModuleBase", text); }

}  // namespace

void CKXScannerQTModuleBase::BuildDriversPage() {
  m_pDriversConfig = new Ui::DriversConfig;
  m_pDriversConfig->setupUi(this);
  AdjustChildSizes(this);
  Ui::DriversConfig& ui = *m_pDriversConfig;
  // Each option to its change slot; nothing is matched by name.
  using Slot = void (CKXScannerQTModuleBase::*)(int);
  const std::pair<QCheckBox*, Slot> boxes[] = {
      {ui.m_chkDriversDefaultWIAUI, &CKXScannerQTModuleBase::on_m_chkDriversDefaultWIAUI_stateChanged},
      {ui.m_chkDriversTWAINAutoXfer, &CKXScannerQTModuleBase::on_m_chkDriversTWAINAutoXfer_stateChanged},
      {ui.m_chkDriversTWAINAutoClose, &CKXScannerQTModuleBase::on_m_chkDriversTWAINAutoClose_stateChanged},
      {ui.m_chkDriversTWAINForceUILess, &CKXScannerQTModuleBase::on_m_chkDriversTWAINForceUILess_stateChanged},
      {ui.m_chkDriversTWAINProfileOverrides, &CKXScannerQTModuleBase::on_m_chkDriversTWAINProfileOverrides_stateChanged},
      {ui.m_chkDriversTWAINEndUserCompression,
       &CKXScannerQTModuleBase::on_m_chkDriversTWAINEndUserCompression_stateChanged},
      {ui.m_chkDriversTWAINRememberCompression,
       &CKXScannerQTModuleBase::on_m_chkDriversTWAINRememberCompression_stateChanged},
      {ui.m_chkDriversTWAINFailOpenNotPresent,
       &CKXScannerQTModuleBase::on_m_chkDriversTWAINFailOpenNotPresent_stateChanged},
      {ui.m_chkDriversTWAINTopmost, &CKXScannerQTModuleBase::on_m_chkDriversTWAINTopmost_stateChanged},
      {ui.m_chkDriversTWAINUnsupportedErr, &CKXScannerQTModuleBase::on_m_chkDriversTWAINUnsupportedErr_stateChanged},
      {ui.m_chkDriversLock, &CKXScannerQTModuleBase::on_m_chkDriversLock_stateChanged},
      {ui.m_chkDriversWIA1, &CKXScannerQTModuleBase::on_m_chkDriversWIA1_stateChanged},
  };
  for (const auto& [box, slot] : boxes) connect(box, &QCheckBox::stateChanged, this, slot);
  connect(ui.m_cbxDriversProfile, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &CKXScannerQTModuleBase::on_m_cbxDriversProfile_currentIndexChanged);
  // The tip depends on the token: with the administrators group in it the user is sent to the
  // Control Panel, without it he is told that the rights are missing.
  if (!IsUserAdministrator()) {
    QString tip = TokenHasAdministratorsGroup()
                      ? QCoreApplication::translate("KXScannerQTModuleConfigPanel",
                                                    "This option can only be changed when the scanner properties "
                                                    "windows are opened from the Windows Control Panel.")
                      : QCoreApplication::translate("KXScannerQTModuleConfigPanel",
                                                    "You need administrative privileges to change this setting.");
    // The options stay visible but locked. LoadDriverSettingsPage may run later and keeps to this,
    // since it disables widgets but enables none.
    for (QWidget* option : Options(ui)) {
      option->setEnabled(false);
      option->setToolTip(tip);
    }
  }
  // The box is hidden, yet it is still loaded and applied like the others, so a stored 1 survives
  // an apply.
  ui.m_chkDriversTWAINFailOpenNotPresent->hide();
}

// A missing key or a missing model gives the default, while text that is not a number reads as 0.
// The file name is appended directly, so m_strIniFolder has to end with a separator.
int CKXScannerQTModuleBase::ReadIniInt(const std::wstring& key, int defaultValue, const std::wstring& section) {
  if (m_strHalModel.empty()) return defaultValue;
  std::wstring file = m_strIniFolder + kHWPropsIniName;
  return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

std::wstring CKXScannerQTModuleBase::ReadIniString(const std::wstring& key, const std::wstring& defaultValue,
                                                   const std::wstring& section) {
  if (m_strHalModel.empty()) return defaultValue;
  std::wstring file = m_strIniFolder + kHWPropsIniName;
  // Room for 1023 characters and the terminator; a longer value arrives cut off. The returned
  // count leaves the terminator out, so it is the length of the string.
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD copied = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                          static_cast<DWORD>(buffer.size()), file.c_str());
  return std::wstring(buffer.data(), copied);
}

bool CKXScannerQTModuleBase::WriteIniInt(const std::wstring& key, int value, const std::wstring& section) {
  return WriteIniString(key, std::to_wstring(value), section);
}

bool CKXScannerQTModuleBase::WriteIniString(const std::wstring& key, const std::wstring& text,
                                            const std::wstring& section) {
  // Without the device's model the file would be one that no driver reads.
  if (m_strHalModel.empty()) return false;
  std::wstring file = m_strIniFolder + kHWPropsIniName;
  return WritePrivateProfileStringW(section.c_str(), key.c_str(), text.c_str(), file.c_str()) != FALSE;
}

// Fills the page from the scanner's supported settings, HWProps.ini and the preset folder. On the
// way it records the WIA state, the preset's name and the selected index, which the apply compares
// with the user's choices.
void CKXScannerQTModuleBase::LoadDriverSettingsPage() {
  if (m_pDriversConfig == nullptr) return;
  Ui::DriversConfig& ui = *m_pDriversConfig;
  if (m_strHalModel.empty()) {
    // No device key: nothing to show and nowhere to write.
    for (QWidget* option : Options(ui)) option->setEnabled(false);
    return;
  }

  MSXML6StoreSTL supported;
  BSTR xml = nullptr;
  // The order of the tests matters: the text is parsed only after the call succeeded and gave a
  // string. The BSTR is released below in either case, as SysFreeString accepts null.
  bool haveSupported = SendHALControl(ZELHAL_CC_GET_SUPPORTED, nullptr, &xml, nullptr, nullptr) == S_OK &&
                       xml != nullptr && supported.ParseXML(xml) && supported.SeekRootNode();
  SysFreeString(xml);
  bool mediaSensor = haveSupported && supported.SetContext(L"/.//Item[@Name=\"Sensor\"][@Type=\"Media\"]");
  if (mediaSensor || HasCombinedDevice(m_strDeviceGuid)) {
    ui.m_chkDriversTWAINAutoXfer->show();
  } else {
    // Without a media sensor or combined device the box is hidden if the supported settings were
    // read. If they could not be read, the sensor is merely unknown, and the box stays visible but
    // disabled.
    ui.m_chkDriversTWAINAutoXfer->setVisible(!haveSupported);
    ui.m_chkDriversTWAINAutoXfer->setEnabled(false);
  }

  if (!m_nWindows6OrLater) ui.m_chkDriversWIA1->hide();
  // Recorded before the box is set, because setChecked runs on_m_chkDriversWIA1_stateChanged. That
  // slot then finds the box equal to the loaded value and returns; in the other order the user
  // could be asked to confirm a change he did not make.
  m_nLoadedWia10 = ReadIniInt(kIniEmulateWia10, 0, kHWPropsSection) != 0 ? 1 : 0;
  ui.m_chkDriversWIA1->setChecked(m_nLoadedWia10 == 1);
  for (const IniBox& entry : LoadedBoxes(ui)) entry.box->setChecked(ReadIniInt(entry.key, 0, kHWPropsSection) != 0);

  std::wstring profile = ReadIniString(kIniDriversProfile, kProfileLastUsed, kHWPropsSection);
  // The default covers a missing key. A key that is present with nothing after its equals sign can
  // still come back empty, hence this second test.
  if (profile.empty()) profile = kProfileLastUsed;
  m_strLoadedDriversProfile = profile;
  QString folder = PresetFolder(QString::fromStdWString(m_strHalModel));
  // Emptied first, so that loading the page again does not list the presets twice.
  ui.m_cbxDriversProfile->clear();
  ui.m_cbxDriversProfile->addItem(Translated("Default settings"));
  ui.m_cbxDriversProfile->addItem(Translated("Last used settings"));
  // Index 1 is also the fallback for a name the folder does not list. With "Invoices" stored but
  // absent, the combo shows the last used settings while m_strLoadedDriversProfile keeps
  // "Invoices".
  ui.m_cbxDriversProfile->setCurrentIndex(profile == kProfileDefaultSettings ? 0 : 1);
  QString wanted = QString::fromStdWString(profile);
  for (const QString& name : PresetNames(folder)) {
    ui.m_cbxDriversProfile->addItem(name);
    // The item just added is the last one, so the first preset gets index 2. Should "a.xml" and
    // "a.dat" both yield "a", the later one ends up selected.
    if (name == wanted) ui.m_cbxDriversProfile->setCurrentIndex(ui.m_cbxDriversProfile->count() - 1);
  }
  // Taken after the loop, because a matching preset moves the selection away from the two fixed
  // items.
  m_nLoadedProfileIndex = ui.m_cbxDriversProfile->currentIndex();
}

// Writes the options without checking which of them changed, then asks for a power cycle if the
// WIA mode differs from the loaded one. It returns 1 even when it had nothing to do.
int CKXScannerQTModuleBase::ApplyDriverSettingsPage() {
  if (m_nPageIndex != 1 || m_pDriversConfig == nullptr || m_strHalModel.empty()) return 1;
  Ui::DriversConfig& ui = *m_pDriversConfig;
  // The && binds before the ?:, so a ticked box gives 1 only with m_nWindows6OrLater set;
  // otherwise 0 is stored.
  int wia = ui.m_chkDriversWIA1->isChecked() && m_nWindows6OrLater ? 1 : 0;
  WriteIniInt(kIniEmulateWia10, wia, kHWPropsSection);
  for (const IniBox& entry : AppliedBoxes(ui)) WriteIniInt(entry.key, entry.box->isChecked() ? 1 : 0, kHWPropsSection);

  // The preset stays as stored while the user keeps the item the load selected: the stored
  // name may be one of another user's presets, which this user's folder does not list.
  std::wstring profile = m_strLoadedDriversProfile;
  // If the index moved, the item's text decides: the two fixed items are stored as "_" and
  // "@Last@used@", a preset under its own name.
  if (ui.m_cbxDriversProfile->currentIndex() != m_nLoadedProfileIndex) {
    QString text = ui.m_cbxDriversProfile->currentText();
    if (text == Translated("Default settings"))
      profile = kProfileDefaultSettings;
    else if (text == Translated("Last used settings"))
      profile = kProfileLastUsed;
    else
      profile = text.toStdWString();
  }
  WriteIniString(kIniDriversProfile, profile, kHWPropsSection);

  if (m_nWindows6OrLater && wia != m_nLoadedWia10)
    QMessageBox::information(this, Translated("Attention!"), Translated("Power cycle the scanner and click OK."),
                             QMessageBox::Ok);
  return 1;
}

// Without a callback m_nChanged stays unset as well, and ApplyChanges then has nothing to apply.
void CKXScannerQTModuleBase::NoteDriverPageChanged() {
  if (m_pPageChangedCallback == nullptr) return;
  m_nChanged = 1;
  m_pPageChangedCallback(m_pUserData, 1);
}

// Qt emits stateChanged for changes made by code too, so these slots also run when the load alters
// a box.
void CKXScannerQTModuleBase::on_m_chkDriversDefaultWIAUI_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINAutoXfer_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINAutoClose_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINForceUILess_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINProfileOverrides_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINEndUserCompression_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINRememberCompression_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINFailOpenNotPresent_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINTopmost_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversTWAINUnsupportedErr_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_chkDriversLock_stateChanged(int) { NoteDriverPageChanged(); }
void CKXScannerQTModuleBase::on_m_cbxDriversProfile_currentIndexChanged(int) { NoteDriverPageChanged(); }

void CKXScannerQTModuleBase::on_m_chkDriversWIA1_stateChanged(int state) {
  if (m_pDriversConfig == nullptr) return;
  bool checked = state == Qt::Checked;
  // Back at the loaded state there is nothing to confirm. This also ends the inner call made by
  // the revert below: with 0 loaded, ticking asks, No unticks the box, and the slot runs again
  // with 0 and returns here.
  if ((checked ? 1 : 0) == m_nLoadedWia10) return;
  QMessageBox::StandardButton answer =
      QMessageBox::information(this, Translated("Attention!"),
                               Translated("This will change WIA driver behaviour. Do you want to continue?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::No) {
    m_pDriversConfig->m_chkDriversWIA1->setChecked(!checked);
    return;
  }
  NoteDriverPageChanged();
}
