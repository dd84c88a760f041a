// The panels' module, the plug-in's root object: the device page (form
// KXScannerQTModuleConfigPanel) and the document panel (form KXScannerQTModuleDocPanel), each in
// a KXPanel in plug-in mode, their refresh from the device and the device operations behind
// their buttons. Logs under "Scanner Driver UI".
#pragma once

#include <QString>

#include <string>

#include "cfgui/CKXScannerQTModuleBase.h"

class KXPanel;
class MSXML6StoreSTL;
namespace Ui {
class KXScannerQTModuleConfigPanel;
class KXScannerQTModuleDocPanel;
}  // namespace Ui

class Q_DECL_EXPORT KXScannerQTModule : public CKXScannerQTModuleBase,
                                        public IKesModuleDocPanel,
                                        public IKesModuleCfgPanel {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "Kestrelon_Lumerin_N45_Qt5Interface")
  Q_INTERFACES(IKesModuleDocPanel IKesModuleCfgPanel)

 public:
  // The plug-in constructor: both forms, each in a KXPanel.
  KXScannerQTModule();
  // The page constructor of a property page: page 0 builds the device form into the module.
  KXScannerQTModule(QTPropSheetConnector* connector, QWidget* parentWidget, void* userData, int pageIndex,
                    PageChangedCallback callback);
  ~KXScannerQTModule() override;

  virtual void notifyChanged() const;

  // IKesModuleBase.
  void notifyChanged() override;
  QPixmap* getImage(unsigned int id) const override;
  // IKesModuleDocPanel, IKesModuleCfgPanel.
  QWidget* getDocPanelUI(unsigned int index) const override;
  const QString& getDocPanelTabName(unsigned int index) const override;
  QWidget* getCfgPanelUI(unsigned int index) const override;
  const QString& getCfgPanelTabName(unsigned int index) const override;

  // Refresh of the device page from the device; false without a HAL or when the information
  // document could not be read.
  bool GetScannerInfo();
  // Refresh of the document-speed combo.
  void UpdateDocSettings();
  void ResetButton(std::wstring counter);
  void Lamp(bool on);
  void InitControls();
  int ApplyChanges();

  // The forms (null when not built), for the host and the tests.
  Ui::KXScannerQTModuleConfigPanel* ConfigForm() const { return m_pConfigForm; }
  Ui::KXScannerQTModuleDocPanel* DocForm() const { return m_pDocForm; }

  // True while a firmware updater started from any page of the process runs.
  static bool IsFirmwareUpdateRunning();

 signals:
  void moduleSettingsHaveChanged(QObject* module);
  void invokeGlobalHelpTopic(QString& strTopic, QString& strSubtopic);

 public slots:
  void on_m_btnScnrCfgPadCtReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgRollerCtReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgMultifeedCtReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgJamCtReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgSleep_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgWake_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgTimeoutSet_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgOffTimeoutSet_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgTimeoutReset_clicked(bool _bChecked = false);
  void on_m_btnScnrCfgOffTimeoutReset_clicked(bool _bChecked = false);
  void on_m_cbxScnrDocSpeed_currentIndexChanged(int _nIndex);
  void on_m_btnUpdateFirmware_clicked(bool _bChecked = false);
  void on_m_chkFW_stateChanged(int state);
  void slotOnLinkActivated(const QString& link);

 protected:
  void RefreshPanels() override;

 private:
  void InitVars();
  // The widgets of the device page that both hosting modes hide.
  void HideUnusedWidgets();
  // Connects the forms' widgets to their slots. Only slots with a widget on a built form are
  // connected (sleep and wake have no button), so nothing is matched by name.
  void ConnectFormSlots();
  // The supported-settings document (code 6) parsed into store at its root; false otherwise.
  bool ReadSupportedSettings(MSXML6StoreSTL& store);
  // The two messages of the page's operations.
  void ShowNoConnection();
  void ShowScannerBusy();
  // A counter's reset, then the host's notification when notify.
  void ResetCounter(const wchar_t* counter, bool notify);
  // Counter resets and sleep/wake: lock, one control call, unlock.
  void LockedControl(LONG code, const wchar_t* xmlIn, DWORD value, bool refresh, bool reportControlFailure);
  // The time-out set and reset of the sleep (true) or power-off (false) row.
  void SetTimeout(bool sleep);
  void ResetTimeout(bool sleep);

  KXPanel* m_pConfigPanel = nullptr;
  KXPanel* m_pDocPanel = nullptr;
  Ui::KXScannerQTModuleConfigPanel* m_pConfigForm = nullptr;
  Ui::KXScannerQTModuleDocPanel* m_pDocForm = nullptr;
  std::wstring m_strFirmwareVersion;
  std::wstring m_strDefaultFirmwareVersion;
  // The firmware-check state as last read from the setting, and whether the user has changed
  // the box since: only a change of the user's is written back.
  bool m_bFirmwareCheckRead = true;
  bool m_bFirmwareCheckChangedByUser = false;
};
