// The device object's base class: the device key's values, versions, the per-device named
// objects, the firmware version and the background data.
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "lld/settings/SettingsOwner.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

class CZELBaseLLD : public CLogClient, public CScannerSettingsOwner {
 public:
  explicit CZELBaseLLD(const std::wstring& strDevicePath);
  ~CZELBaseLLD() override;
  CZELBaseLLD(const CZELBaseLLD&) = delete;
  CZELBaseLLD& operator=(const CZELBaseLLD&) = delete;

  virtual DWORD DoControlCode(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn, size_t stSizeIn,
                              BYTE* pOut, size_t* pstActualSizeOut);
  virtual DWORD Read(BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary);
  virtual bool AlwaysTrue();
  // Bit 0: the power-off limits were found in the supported document; bit 1: the sleep limits.
  virtual DWORD GetPowerTimerLimits();

  // CScannerSettingsOwner
  bool GetXMLfromResources(BSTR* out, UINT id) override;
  void SupportedSettingsApplied(MSXML6StoreBSTR* store) override;
  bool GetUseNewProtocol() override;

  DWORD GetFirmwareVersion(BSTR* pstrOut);
  DWORD GetBackgroundData(BYTE* pOut, size_t* pstActualSizeOut, BSTR* pstrOut);

  // The named value of the device key whose SymbolicName is the device path; empty if none.
  static std::wstring GetDriverKeyValue(const std::wstring& strValueName, const std::wstring& strDevicePath);

  DWORD OpenDeviceSemaphore(const std::wstring& strPrefix);
  DWORD ReserveDeviceSemaphore(DWORD dwTimeout);
  void ReleaseDeviceSemaphore();
  void CloseDeviceSemaphore();
  DWORD OpenNamedEvent(const std::wstring& strName);
  DWORD SignalWakeupTransaction();

  DWORD m_ulStatus = 0;
  std::wstring m_strDevicePath;
  std::wstring m_strFriendlyName;
  std::wstring m_strHalModel;
  std::wstring m_strObjectPrefix;
  std::wstring m_strTwainDsVersion;
  std::wstring m_strDriverVersion;
  std::wstring m_strFirmwareVersion;
  std::wstring m_strSerialNumber;
  HANDLE m_hDeviceSemaphore = nullptr;
  HANDLE m_hWakeupTransaction = nullptr;
  HANDLE m_hButtonThreadEvent = nullptr;
  HANDLE m_hOldLLDSyncObject = nullptr;
  std::wstring m_strOldLLDSyncName;
  DWORD m_dwDeviceTimeout = 5000;
  DWORD m_dwReleaseTimeout = 10000;
  DWORD m_dwThreadTimeout = 1000;
  DWORD m_dwIndicatorTimeout = 500;
  DWORD m_dwFlashTimeout = 120000;
  DWORD m_dwSetDeviceTimeout = 0;
  bool m_bUseNewProtocol = false;
  bool m_bUseLongSense = false;
  bool m_bReopenDevice = true;
  DWORD m_ulPageCounter = 1;
  DWORD m_ulPageInJob = 1;
  DWORD m_dwBoundary = 0;
  DWORD m_ulMaxIndicatorValue = 9;
  DWORD m_dwMaxBlockColor = 0x80000;
  DWORD m_dwMaxBlockOther = 0x20000;
  // Line multiples given to the settings: duplex, simplex, duplex JPEG, simplex JPEG.
  DWORD m_ulLineMultiple[4] = {1, 1, 1, 1};
  UINT m_uSupportedSettingsID = 110;
  UINT m_uMetaDataID = 120;
  UINT m_uMasterFirmwareID = 129;
  UINT m_uSlaveFirmwareID = 130;

  // The scan path's kept background raster and the last block's metadata document.
  BYTE* m_pbyBackground = nullptr;
  DWORD m_dwBackgroundSize = 0;
  BSTR m_bstrLastMetaData = nullptr;
};

// The FileVersion text of a file's first translation, "X, X, X, X" when none can be read.
std::wstring FileVersionText(const std::wstring& strWindowsPath);
