// The operations behind the device page's buttons and the document-speed combo.
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include "cfgui/KXScannerQTModule.h"
#include "cfgui/ModuleUtilities.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "common/utils/WinUtils.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/thread/Thread.h"

namespace {

// Whether a firmware updater started from any page of the process still runs.
bool g_bFirmwareUpdateRunning = false;

constexpr DWORD kLockTimeout = 5000;
constexpr int kUpdaterSeconds = 300;

// The minutes a time-out spin box stands for: its value, and 0 for its special value ("Never").
int SpinBoxMinutes(const QSpinBox* box) {
  // Qt shows the special text while the box stands at its minimum. With that text set and a
  // minimum of 5, a box at 5 gives 0 and one at 6 gives 6; without the text, 5 stays 5.
  if (!box->specialValueText().isEmpty() && box->value() == box->minimum()) return 0;
  return box->value();
}

}  // namespace

bool KXScannerQTModule::IsFirmwareUpdateRunning() { return g_bFirmwareUpdateRunning; }

void KXScannerQTModule::ShowNoConnection() {
  QMessageBox::critical(this, tr("Error Occurred"), tr("No connection with device"), QMessageBox::Ok);
}

void KXScannerQTModule::ShowScannerBusy() {
  QMessageBox::critical(this, tr("Error Occurred"), tr("The scanner is in use by another application."),
                        QMessageBox::Ok);
}

// Sends one control between a lock and its unlock. With refresh the scanner's data is read again
// once the unlock has succeeded; without reportControlFailure a failed control passes in silence.
void KXScannerQTModule::LockedControl(LONG code, const wchar_t* xmlIn, DWORD value, bool refresh,
                                      bool reportControlFailure) {
  if (m_pHAL == nullptr) {
    ShowNoConnection();
    return;
  }
  LONG status = 0;
  // The lock is taken under this process id. The two early returns below skip the unlock because
  // no lock was obtained.
  HRESULT hr = m_pHAL->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, kLockTimeout);
  if (hr == ZELHAL_RESULT_BUSY) {
    ShowScannerBusy();
    return;
  }
  if (hr != S_OK) {
    ShowNoConnection();
    return;
  }
  std::wstring xml(xmlIn);
  HRESULT control = CallControl(m_pHAL, code, &xml, nullptr, &value);
  // Negative results are failures, positive codes such as S_FALSE pass. There must be no return
  // here: the lock is still held and the unlock below has to run.
  if (reportControlFailure && control < 0) ShowNoConnection();
  if (m_pHAL->raw_UnlockScanner(&status) != S_OK) {
    ShowNoConnection();
  } else if (refresh) {
    GetScannerInfo();
  }
}

void KXScannerQTModule::ResetButton(std::wstring counter) {
  LockedControl(ZELHAL_CC_RESET_SCANNER_COUNTER, (L"/ZELScanner/" + counter).c_str(), 0, true, false);
}

void KXScannerQTModule::Lamp(bool on) {
  LockedControl(ZELHAL_CC_EXEC_CONTROL, L"//Item[@ID='Lamp1']", on ? 1 : 0, false, true);
}

void KXScannerQTModule::ResetCounter(const wchar_t* counter, bool notify) {
  ResetButton(counter);
  if (notify) emit moduleSettingsHaveChanged(this);
}

// The pad counter's reset tells the host nothing; the five others do.
void KXScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked(bool) { ResetCounter(L"SeparationRollerScanCount", false); }
void KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked(bool) { ResetCounter(L"RollerScanCount", true); }
void KXScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool) { ResetCounter(L"ADFSimplexCount", true); }
void KXScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool) { ResetCounter(L"ADFDuplexCount", true); }
void KXScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked(bool) { ResetCounter(L"ADFMultifeedCount", true); }
void KXScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked(bool) { ResetCounter(L"ADFJamCount", true); }

void KXScannerQTModule::on_m_btnScnrCfgSleep_clicked(bool) {
  Lamp(false);
  emit moduleSettingsHaveChanged(this);
}

void KXScannerQTModule::on_m_btnScnrCfgWake_clicked(bool) {
  Lamp(true);
  emit moduleSettingsHaveChanged(this);
}

// Reads the current settings document, changes one time-out in it and sends the whole document
// back. If needed the other time-out moves along, so that a set off time does not fall below the
// sleep time.
void KXScannerQTModule::SetTimeout(bool sleep) {
  if (m_pHAL == nullptr || m_pConfigForm == nullptr) {
    ShowNoConnection();
    return;
  }
  Ui::KXScannerQTModuleConfigPanel& ui = *m_pConfigForm;
  QPushButton* button = sleep ? ui.m_btnScnrCfgTimeoutSet : ui.m_btnScnrCfgOffTimeoutSet;
  button->setEnabled(false);
  BSTR current = nullptr;
  HRESULT r = CallControl(m_pHAL, ZELHAL_CC_GET_CURRENT, nullptr, &current);
  if (r == S_OK) {
    // From here r stays 1 until ZELHAL_CC_SET_CURRENT gives its own result, so a document that
    // cannot be parsed or lacks the node does not count as success.
    r = 1;
    MSXML6StoreSTL store;
    if (current && store.ParseXML(current) && store.SeekRootNode() &&
        store.SetContext(sleep ? L"//SleepTimeout/Range/Value" : L"/.//HardwareSettings/OffTimeout/Range/Value")) {
      int minutes = SpinBoxMinutes(sleep ? ui.m_spnScnrCfgPwrSave : ui.m_spnScnrCfgPwrOff);
      if (store.SetTextInt(minutes)) {
        if (sleep) {
          std::wstring off;
          int offMinutes = store.GetInt(L"//OffTimeout/Range/Value", -1);
          // Sleep 60 with off 30 raises off to 60. An off time of 0 (never) or a missing one (-1)
          // fails the first comparison, and a sleep time of 0 fails the second, so off then stays
          // as it is.
          if (store.GetString(L"//OffTimeout/Range/Value", off) && offMinutes > 0 && offMinutes < minutes)
            store.SetInt(L"//OffTimeout/Range/Value", minutes);
        } else {
          std::wstring sleepText;
          int sleepMinutes = store.GetInt(L"//SleepTimeout/Range/Value", -1);
          // The reverse case: off 30 with sleep 60 lowers sleep to 30. Off 0 means never and
          // leaves sleep alone; a stored sleep of 0 is not above the new off time and stays too.
          if (store.GetString(L"//SleepTimeout/Range/Value", sleepText) && minutes != 0 && minutes < sleepMinutes)
            store.SetInt(L"//SleepTimeout/Range/Value", minutes);
        }
        std::wstring document;
        if (store.GetXML(document)) r = CallControl(m_pHAL, ZELHAL_CC_SET_CURRENT, &document, nullptr);
      }
    }
  }
  SysFreeString(current);
  if (r == ZELHAL_RESULT_BUSY) {
    ShowScannerBusy();
  } else if (r != S_OK) {
    ShowNoConnection();
  } else {
    GetScannerInfo();
  }
  emit moduleSettingsHaveChanged(this);
  button->setEnabled(true);
}

// Takes the default from the Default attribute of the time-out's node, puts it into the spin box
// and lets SetTimeout send what the box holds. A default of 0 is valid, so -1 marks a failed read.
void KXScannerQTModule::ResetTimeout(bool sleep) {
  if (m_pHAL == nullptr || m_pConfigForm == nullptr) {
    ShowNoConnection();
    return;
  }
  Ui::KXScannerQTModuleConfigPanel& ui = *m_pConfigForm;
  QPushButton* button = sleep ? ui.m_btnScnrCfgTimeoutReset : ui.m_btnScnrCfgOffTimeoutReset;
  button->setEnabled(false);
  BSTR current = nullptr;
  HRESULT r = CallControl(m_pHAL, ZELHAL_CC_GET_CURRENT, nullptr, &current);
  int defaultMinutes = -1;
  MSXML6StoreSTL store;
  if (r == S_OK && current && store.ParseXML(current) && store.SeekRootNode() &&
      store.SetContext(sleep ? L"//SleepTimeout/Range/Value" : L"//./HardwareSettings/OffTimeout/Range/Value"))
    defaultMinutes = store.GetAttributeInt(L"Default", -1);
  SysFreeString(current);
  if (defaultMinutes >= 0) {
    (sleep ? ui.m_spnScnrCfgPwrSave : ui.m_spnScnrCfgPwrOff)->setValue(defaultMinutes);
    SetTimeout(sleep);
  } else {
    ShowNoConnection();
  }
  emit moduleSettingsHaveChanged(this);
  button->setEnabled(true);
}

void KXScannerQTModule::on_m_btnScnrCfgTimeoutSet_clicked(bool) { SetTimeout(true); }

void KXScannerQTModule::on_m_btnScnrCfgOffTimeoutSet_clicked(bool) { SetTimeout(false); }

void KXScannerQTModule::on_m_btnScnrCfgTimeoutReset_clicked(bool) { ResetTimeout(true); }

void KXScannerQTModule::on_m_btnScnrCfgOffTimeoutReset_clicked(bool) { ResetTimeout(false); }

// Marks one of the two paper handling values as current: index 1 gives Normal "false" and Fragile
// "true". The signal also fires when code changes the index, so filling the combo with signals on
// would write to the scanner.
void KXScannerQTModule::on_m_cbxScnrDocSpeed_currentIndexChanged(int _nIndex) {
  MSXML6StoreSTL store;
  if (!ReadSupportedSettings(store)) return;
  // The chain stops at the first node or attribute that fails, and then nothing is sent.
  bool changed = store.SetContext(L"/.//PaperHandling/Enum/Value[.=\"Normal\"]") &&
                 store.SetAttribute(L"IsCurrent", _nIndex == 0 ? L"true" : L"false") &&
                 store.SetContext(L"/.//PaperHandling/Enum/Value[.=\"Fragile\"]") &&
                 store.SetAttribute(L"IsCurrent", _nIndex == 1 ? L"true" : L"false");
  std::wstring document;
  if (!changed || !store.GetXML(document)) return;
  BSTR xml = SysAllocString(document.c_str());
  HRESULT hr = SendHALControl(ZELHAL_CC_SET_CURRENT, xml, nullptr, nullptr, nullptr);
  SysFreeString(xml);
  if (hr == S_OK) emit moduleSettingsHaveChanged(this);
}

void KXScannerQTModule::on_m_btnUpdateFirmware_clicked(bool) {
  if (g_bFirmwareUpdateRunning || m_pHAL == nullptr || m_pConfigForm == nullptr) return;
  // Set before the work starts, because the wait below lets events run and a click on another page
  // could arrive here. Each return after this point has to clear it again.
  g_bFirmwareUpdateRunning = true;
  std::wstring program;
  GetCommonFilesX86Path(program);
  program += ReadDeviceRegistryValue(m_strDeviceKeyPath, L"FIRMWARE_UPDATER");
  size_t slash = program.rfind(L'\\');
  // A path whose sole backslash comes first, such as "\a.exe", would leave an empty folder and
  // ends the attempt. "C:\b\a.exe" gives the folder "C:\b".
  if (slash == 0) {
    g_bFirmwareUpdateRunning = false;
    return;
  }
  std::wstring folder = slash == std::wstring::npos ? program : program.substr(0, slash);
  std::wstring arguments = ReadDeviceRegistryValue(m_strDeviceKeyPath, L"SymbolicName");
  // A QPointer turns null when its object is deleted, which is how the code after the wait learns
  // that the page or button is gone.
  QPointer<KXScannerQTModule> page(this);
  QPointer<QPushButton> button(m_pConfigForm->m_btnUpdateFirmware);
  button->setEnabled(false);
  // The wait runs the host's events for up to 300 s; the host may delete the page meanwhile,
  // and then nothing of it is touched afterwards.
  unsigned result = RunProcessAndWait(program, folder, arguments, 0, kUpdaterSeconds);
  if (page && button && result != 0) button->setEnabled(true);
  // The flag outlives the page, so it is cleared even when the page was deleted during the wait.
  g_bFirmwareUpdateRunning = false;
}
