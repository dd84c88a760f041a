// The refresh of the device page from the device and of the document-speed combo.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "cfgui/KXScannerQTModule.h"
#include "cfgui/ModuleUtilities.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/base/WideFormat.h"

namespace {

// The text of the element at xpath, when there is one.
bool ElementText(MSXML6StoreSTL& store, const wchar_t* xpath, std::wstring& text) {
  // The path is tried first, so where it leads nowhere text keeps what it held. A hit also moves
  // the store's context; the callers here give paths from the root, so an earlier lookup does not
  // affect a later one.
  return store.SetContext(xpath) && store.GetText(text);
}

// The fallback stands in for empty text alone. Text that does not start with a number goes through
// _wtoi and gives 0, so with none 15 an empty string is 15 and "abc" is 0.
int TextAsInt(const std::wstring& text, int none) { return text.empty() ? none : _wtoi(text.c_str()); }

void SetRowState(bool enabled, std::initializer_list<QWidget*> widgets) {
  for (QWidget* widget : widgets) widget->setEnabled(enabled);
}

struct Counter {
  const wchar_t* xpath;
  QLabel* Ui::KXScannerQTModuleConfigPanel::*label;
};

const Counter kCounters[] = {
    {L"/ZELScanner/SeparationRollerScanCount", &Ui::KXScannerQTModuleConfigPanel::m_lblScnrCfgPadCtVal},
    {L"/ZELScanner/RollerScanCount", &Ui::KXScannerQTModuleConfigPanel::m_lblScnrCfgRollerCtVal},
    {L"/ZELScanner/ADFSimplexCount", &Ui::KXScannerQTModuleConfigPanel::m_lblScnrCfgScanHistorySimplexVal},
    {L"/ZELScanner/ADFDuplexCount", &Ui::KXScannerQTModuleConfigPanel::m_lblScnrCfgScanHistoryDuplexVal},
    {L"/ZELScanner/ADFMultifeedCount", &Ui::KXScannerQTModuleConfigPanel::m_lblScnrCfgMultifeedCtVal},
    {L"/ZELScanner/ADFJamCount", &Ui::KXScannerQTModuleConfigPanel::m_lblScnrCfgJamCtVal},
};

}  // namespace

// On success the store stands at the root of the device's document of supported settings. S_OK is
// asked for exactly, so another success code counts as failure too.
bool KXScannerQTModule::ReadSupportedSettings(MSXML6StoreSTL& store) {
  BSTR xml = nullptr;
  HRESULT hr = SendHALControl(ZELHAL_CC_GET_SUPPORTED, nullptr, &xml, nullptr, nullptr);
  bool parsed = hr == S_OK && xml != nullptr && store.ParseXML(xml) && store.SeekRootNode();
  SysFreeString(xml);
  return parsed;
}

// True means the information document was read and parsed, not that each element was in it: a
// missing one leaves its label or member as it was. Without a device or a form nothing is touched.
// A failed read of the supported settings does not count as failure; the spin boxes then keep the
// limits they have.
bool KXScannerQTModule::GetScannerInfo() {
  if (m_pHAL == nullptr || m_pConfigForm == nullptr) return false;
  Ui::KXScannerQTModuleConfigPanel& ui = *m_pConfigForm;
  // The box shows the stored setting unless the user has a choice of his own pending; setting
  // it here is no change of the user's, so it is not marked changed and nothing is written back
  // for it.
  m_bFirmwareCheckRead = isFirmwareCheckEnabled() != 0;
  if (!m_bFirmwareCheckChangedByUser) {
    QSignalBlocker blocker(ui.m_chkFW);
    ui.m_chkFW->setChecked(m_bFirmwareCheckRead);
  }

  MSXML6StoreSTL supported;
  bool haveSupported = ReadSupportedSettings(supported);

  bool result = false;
  BSTR info = nullptr;
  HRESULT hr = CallControl(m_pHAL, ZELHAL_CC_INFO, nullptr, &info);
  MSXML6StoreSTL store;
  if (hr >= 0 && info != nullptr && store.ParseXML(info) && store.SeekRootNode()) {
    std::wstring text;
    if (ElementText(store, L"/ZELScanner/SerialNumber", text)) ui.m_lblScnrCfgSerNumVal->setText(QString::fromStdWString(text));
    if (ElementText(store, L"/ZELScanner/FirmwareVersion", text)) {
      ui.m_lblScnrCfgFwVersionVal->setText(QString::fromStdWString(text));
      m_strFirmwareVersion = text;
    }
    if (ElementText(store, L"/ZELScanner/DriverVersion", text)) ui.m_lblScnrCfgDrvVersionVal->setText(QString::fromStdWString(text));
    ElementText(store, L"/ZELScanner/DateOfManufacture", text);
    if (ElementText(store, L"/ZELScanner/DateOfFirstScan", text)) ui.m_lblScnrCfgAboutDofsVal->setText(QString::fromStdWString(text));
    if (ElementText(store, L"/ZELScanner/TWAINDSVersion", text)) ui.m_lblScnrCfgTwainVersionVal->setText(QString::fromStdWString(text));

    // Sleep time-out.
    if (ElementText(store, L"/ZELScanner/PowerSaveTimeout", text)) {
      // The range goes in before the value, because a spin box clamps what setValue gives it: with
      // old limits of 1 and 60, a time-out of 120 would be shown as 60.
      if (haveSupported && supported.SetContext(L"/.//HardwareSettings/SleepTimeout/Range/Value")) {
        int minimum = supported.GetAttributeInt(L"Minimum", 1);
        // Qt shows the special text in place of the number while the box stands at its minimum, so
        // it fits a minimum of 0 and no other.
        if (minimum == 0) ui.m_spnScnrCfgPwrSave->setSpecialValueText(tr("Never"));
        ui.m_spnScnrCfgPwrSave->setMinimum(minimum);
        ui.m_spnScnrCfgPwrSave->setMaximum(supported.GetAttributeInt(L"Maximum", 240));
        ui.m_spnScnrCfgPwrSave->setSingleStep(supported.GetAttributeInt(L"Step", 1));
      }
      ui.m_spnScnrCfgPwrSave->setValue(TextAsInt(text, 15));
      SetRowState(true, {ui.m_spnScnrCfgPwrSave, ui.m_lblScnrCfgPwrSave, ui.m_btnScnrCfgTimeoutSet, ui.m_btnScnrCfgTimeoutReset});
      ui.m_spnScnrCfgPwrSave->setToolTip(tr("Input the number of minutes you want the scanner to wait before it goes into sleep mode"));
      ui.m_btnScnrCfgTimeoutSet->setToolTip(tr("Save any changes in the sleep mode field"));
      ui.m_btnScnrCfgTimeoutReset->setToolTip(tr("Reset to the default sleep mode timeout"));
    } else {
      SetRowState(false, {ui.m_spnScnrCfgPwrSave, ui.m_lblScnrCfgPwrSave, ui.m_btnScnrCfgTimeoutSet, ui.m_btnScnrCfgTimeoutReset});
      ui.m_spnScnrCfgPwrSave->setToolTip(tr("This value cannot be adjusted"));
      ui.m_btnScnrCfgTimeoutSet->setToolTip(tr("This value cannot be set"));
      ui.m_btnScnrCfgTimeoutReset->setToolTip(tr("This value cannot be reset"));
    }

    // Power-off time-out.
    std::initializer_list<QWidget*> offRow = {ui.m_lblScnrCfgPwrOff, ui.m_spnScnrCfgPwrOff, ui.m_btnScnrCfgOffTimeoutSet,
                                              ui.m_btnScnrCfgOffTimeoutReset};
    if (!ElementText(store, L"/ZELScanner/PowerOffTimeout", text)) {
      for (QWidget* widget : offRow) widget->hide();
    } else if (IsPowerOffDisabled()) {
      // The minimum must come down first; with a minimum of 14 left from an earlier refresh the 0
      // would be clamped to 14.
      ui.m_spnScnrCfgPwrOff->setMinimum(0);
      ui.m_spnScnrCfgPwrOff->setValue(0);
      SetRowState(false, offRow);
      ui.m_spnScnrCfgPwrOff->setToolTip(tr("This value cannot be adjusted"));
      ui.m_btnScnrCfgOffTimeoutSet->setToolTip(tr("This value cannot be set"));
      ui.m_btnScnrCfgOffTimeoutReset->setToolTip(tr("This value cannot be reset"));
    } else {
      if (haveSupported && supported.SetContext(L"/.//HardwareSettings/OffTimeout/Range/Value")) {
        int minimum = supported.GetAttributeInt(L"Minimum", 0);
        // A reported minimum of 0 becomes 14, which the box shows as "Never", and the times proper
        // start at 15. A minimum of 1 to 15 becomes 15 and a larger one stays: 5 gives 15, 30
        // gives 30.
        if (minimum == 0) {
          ui.m_spnScnrCfgPwrOff->setSpecialValueText(tr("Never"));
          minimum = 14;
        } else if (minimum <= 15) {
          minimum = 15;
        }
        ui.m_spnScnrCfgPwrOff->setMinimum(minimum);
        ui.m_spnScnrCfgPwrOff->setMaximum(supported.GetAttributeInt(L"Maximum", 4320));
        ui.m_spnScnrCfgPwrOff->setSingleStep(supported.GetAttributeInt(L"Step", 1));
        ui.m_spnScnrCfgPwrOff->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
      }
      // A device value of 0 lies below the minimum of 14 and is clamped to it, which is how it
      // comes to read "Never"; an empty element takes the same way.
      ui.m_spnScnrCfgPwrOff->setValue(TextAsInt(text, 0));
      SetRowState(true, offRow);
      ui.m_spnScnrCfgPwrOff->setToolTip(tr("Input the number of minutes you want the scanner to wait before it turns itself off"));
      ui.m_btnScnrCfgOffTimeoutSet->setToolTip(tr("Save any changes in the power off field"));
      ui.m_btnScnrCfgOffTimeoutReset->setToolTip(tr("Reset to the default power off timeout"));
    }

    for (const Counter& counter : kCounters)
      if (ElementText(store, counter.xpath, text))
        (ui.*counter.label)->setText(QStringLiteral("%1").arg(static_cast<uint>(TextAsInt(text, 0))));
    if (ElementText(store, L"/ZELScanner/DefaultFirmwareVersion", text)) m_strDefaultFirmwareVersion = text;
    result = true;
  }
  SysFreeString(info);

  // The firmware button and the rights, whatever the reads gave.
  bool administrator = IsUserAdministrator() != 0;
  // The versions are compared as text for being different, not for being newer, so a device ahead
  // of the default is offered the update too. Both members keep earlier values when this read
  // failed, and an unknown default offers nothing.
  if (!m_strDefaultFirmwareVersion.empty() && m_strDefaultFirmwareVersion != m_strFirmwareVersion && administrator) {
    ui.m_btnUpdateFirmware->setEnabled(true);
    ui.m_btnUpdateFirmware->setToolTip(
        tr("If the scanner's firmware version is out of date, click this button to update the scanner"));
  } else {
    ui.m_btnUpdateFirmware->setToolTip(QString());
  }
  // The order matters: the pad and roller buttons come first and have texts of their own, and
  // entries 2 to 5 are picked by index for the common text.
  QPushButton* resets[] = {ui.m_btnScnrCfgPadCtReset,           ui.m_btnScnrCfgRollerCtReset,
                           ui.m_btnScnrCfgScanHistorySimplexReset, ui.m_btnScnrCfgScanHistoryDuplexReset,
                           ui.m_btnScnrCfgMultifeedCtReset,     ui.m_btnScnrCfgJamCtReset};
  if (administrator) {
    ui.m_btnScnrCfgPadCtReset->setToolTip(tr("Reset the scan count back to 0 after the pad has been replaced"));
    ui.m_btnScnrCfgRollerCtReset->setToolTip(tr("Reset the scan count back to 0 after the rollers have been replaced"));
    for (QPushButton* button : {resets[2], resets[3], resets[4], resets[5]})
      button->setToolTip(tr("Reset the scan count to zero"));
  } else {
    for (QPushButton* button : resets) {
      button->setEnabled(false);
      button->setToolTip(tr("You need administrative privileges to reset this counter"));
    }
    // This has to follow the version check, which clears the button's tooltip for a user without
    // the rights; the text set here must be the one that stays.
    ui.m_chkFW->setEnabled(false);
    ui.m_btnUpdateFirmware->setToolTip(tr("You need administrative privileges to update scanner firmware"));
    ui.m_chkFW->setToolTip(tr("You need administrative privileges to update scanner firmware"));
  }
  return result;
}

// Index 0 is the normal document type and 1 the delicate one. If the supported settings cannot be
// read, the combo keeps its state and choice.
void KXScannerQTModule::UpdateDocSettings() {
  if (m_pDocForm == nullptr) return;
  Ui::KXScannerQTModuleDocPanel& ui = *m_pDocForm;
  MSXML6StoreSTL store;
  if (!ReadSupportedSettings(store)) return;
  // Held to the end of the function, so that setting the index below does not pass for a pick by
  // the user, which would change the device's paper handling.
  QSignalBlocker blocker(ui.m_cbxScnrDocSpeed);
  std::wstring current;
  bool fragile = false;
  auto disable = [&] {
    ui.m_cbxScnrDocSpeed->setEnabled(false);
    ui.m_lblScnrDocSpeed->setEnabled(false);
    ui.m_cbxScnrDocSpeed->setToolTip(tr("This option cannot be changed"));
    ui.m_lblScnrDocSpeed->setToolTip(tr("This option cannot be changed"));
  };
  if (!store.GetString(L"/.//PaperHandling/Enum/Value[@IsCurrent=\"true\"]", current)) {
    disable();
  } else {
    fragile = current == L"Fragile";
    int values = 0;
    XmlStoreContext* saved = store.SaveContext();
    if (store.SetContext(L"/.//ScanSpeed/IsEnabled/Enum") && store.SeekFirstChild()) {
      do {
        std::wstring name;
        if (store.GetCurrentNodeName(name) && name == L"Value") ++values;
      } while (store.SeekNextSibling());
    }
    store.RestoreContext(saved);
    store.FreeContext(saved);
    // A single value leaves nothing to choose. Two values enable the combo, and so does 0, the
    // count when the device has no such list.
    if (values == 1) {
      disable();
    } else {
      ui.m_cbxScnrDocSpeed->setEnabled(true);
      ui.m_lblScnrDocSpeed->setEnabled(true);
      ui.m_cbxScnrDocSpeed->setToolTip(
          tr("Select the document type.<br/>\"Delicate\" will reduce the document feeder speed to protect fragile documents."));
      ui.m_lblScnrDocSpeed->setToolTip(QString());
    }
  }
  // Outside the branches, so a disabled combo still shows the current type; without a current
  // paper handling it is index 0.
  ui.m_cbxScnrDocSpeed->setCurrentIndex(fragile ? 1 : 0);
}
