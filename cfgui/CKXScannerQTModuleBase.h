// The base of the panels' module: the device's identity (GUID, device key values), the HAL
// pointer and SendHALControl, the administrator tests, the firmware-check setting and the
// plug-in interfaces IKesModuleBase and IKesModuleScanner. Logs under "Base Scanner Driver UI".
#pragma once

#include <QString>
#include <QWidget>

#include <string>

#include "common/log/LogInterface.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/KesModuleInterfaces.h"

class QSpinBox;
class QTPropSheetConnector;
namespace Ui {
class DriversConfig;
}

// The host's notification that a page's settings changed (user data, 1).
typedef void (*PageChangedCallback)(void* userData, int changed);

class Q_DECL_EXPORT CKXScannerQTModuleBase : public QWidget,
                                             public IKesModuleBase,
                                             public IKesModuleScanner,
                                             public CLogClient {
  Q_OBJECT
  Q_INTERFACES(IKesModuleBase IKesModuleScanner)

 public:
  explicit CKXScannerQTModuleBase(QWidget* parent = nullptr, int pageIndex = -1);
  ~CKXScannerQTModuleBase() override;

  virtual bool HasAppsSettings();
  virtual std::wstring GetFileVersion(std::wstring path);
  virtual int IsUserAdministrator();
  virtual int TokenHasAdministratorsGroup();
  virtual HRESULT SendHALControl(LONG code, BSTR xmlIn, BSTR* xmlOut, VARIANT* bufIn, VARIANT* bufOut);
  virtual int isFirmwareCheckEnabled();
  virtual void setNotAsking(int value);
  virtual void UpdateAppsSettings();
  virtual void AlignSpinBoxPrefix(QSpinBox* reference, QSpinBox* box);

  // IKesModuleBase (the two signals are the derived module's).
  void setGuid(QString& guid) override;
  void setModule_Instance(IDispatch* instance) override;
  int getModuleType() override;
  QStringList getModelCodes() override;
  const QString& getModelCode() override;
  QPixmap* getImage(unsigned int id) const override;
  bool isModuleEnabled() override;

  // IKesModuleScanner.
  const QString& getScannerName() override;
  const QString& getPanelStyleSheet() override;
  const QString& getPanelFontFamily() override;
  QString mapScannerString(QString text) override;
  void setScannerString(QString text) override;
  int getScannerValue1() override;
  int getScannerValue2() override;

  // The per-user key of the firmware-check setting, as Qt's native settings name it.
  QString NotAskingKeyPath() const;
  IZELHAL* HAL() const { return m_pHAL; }
  int PageIndex() const { return m_nPageIndex; }
  int IsChanged() const { return m_nChanged; }
  const std::wstring& DeviceKeyPath() const { return m_strDeviceKeyPath; }
  const std::wstring& FriendlyName() const { return m_strFriendlyName; }
  const QString& WindowTitleText() const { return m_strWindowTitle; }
  const std::wstring& IniFolder() const { return m_strIniFolder; }

  // The driver page (page 1) and HWProps.ini in the INI folder (cfgui/DriverSettingsPage.cpp).
  void LoadDriverSettingsPage();
  int ApplyDriverSettingsPage();
  int ReadIniInt(const std::wstring& key, int defaultValue, const std::wstring& section);
  std::wstring ReadIniString(const std::wstring& key, const std::wstring& defaultValue, const std::wstring& section);
  bool WriteIniInt(const std::wstring& key, int value, const std::wstring& section);
  bool WriteIniString(const std::wstring& key, const std::wstring& text, const std::wstring& section);
  Ui::DriversConfig* DriversForm() const { return m_pDriversConfig; }

 public slots:
  void on_m_chkDriversDefaultWIAUI_stateChanged(int state);
  void on_m_chkDriversTWAINAutoXfer_stateChanged(int state);
  void on_m_chkDriversTWAINAutoClose_stateChanged(int state);
  void on_m_chkDriversTWAINForceUILess_stateChanged(int state);
  void on_m_chkDriversTWAINProfileOverrides_stateChanged(int state);
  void on_m_chkDriversTWAINEndUserCompression_stateChanged(int state);
  void on_m_chkDriversTWAINRememberCompression_stateChanged(int state);
  void on_m_chkDriversTWAINFailOpenNotPresent_stateChanged(int state);
  void on_m_chkDriversTWAINTopmost_stateChanged(int state);
  void on_m_chkDriversTWAINUnsupportedErr_stateChanged(int state);
  void on_m_chkDriversLock_stateChanged(int state);
  void on_m_cbxDriversProfile_currentIndexChanged(int nIndex);
  void on_m_chkDriversWIA1_stateChanged(int state);

 protected:
  // Refreshes the panels after the device changed; the module's forms decide what exists.
  virtual void RefreshPanels() {}

  QString m_strModelCode;
  QString m_strDisplayName;
  QString m_strTabName;
  QString m_strPanelStyleSheet;
  QString m_strPanelFontFamily;
  QString m_strWindowTitle;
  std::wstring m_strDeviceGuid;
  IZELHAL* m_pHAL = nullptr;
  QTPropSheetConnector* m_pConnector = nullptr;
  QWidget* m_pParentWidget = nullptr;
  void* m_pUserData = nullptr;
  PageChangedCallback m_pPageChangedCallback = nullptr;
  std::wstring m_strFriendlyName;
  std::wstring m_strHalModel;
  std::wstring m_strDeviceKeyPath;
  int m_nLoadedWia10 = 0;
  std::wstring m_strIniFolder;
  int m_nWindows6OrLater = 0;
  int m_nPageIndex = -1;
  int m_nChanged = 0;
  Ui::DriversConfig* m_pDriversConfig = nullptr;

 private:
  // The driver form built into the page, with the administrator rule.
  void BuildDriversPage();
  // The shared change slot: marks the page changed and tells the host.
  void NoteDriverPageChanged();
  // DriversProfile as read and the combo item it selected: written back unchanged unless the
  // user picks another item.
  std::wstring m_strLoadedDriversProfile;
  int m_nLoadedProfileIndex = -1;
};
