// The device object of scanners with the Avision engine: the session, the information and
// settings codes, buttons, sensors, indicators, counters, power timers and firmware.
#pragma once

#include <memory>
#include <string>

#include "lld/driver/ZELBaseLLD.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"

class MSXML6StoreSTL;

class CZELAVisionLLD : public CZELBaseLLD {
 public:
  explicit CZELAVisionLLD(const std::wstring& strDevicePath);
  ~CZELAVisionLLD() override;

  DWORD DoControlCode(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn, size_t stSizeIn,
                      BYTE* pOut, size_t* pstActualSizeOut) override;

  // Virtual operations added by this class, in slot order.
  virtual DWORD GetStatus();
  virtual DWORD LockScanner(const BYTE* pIn, size_t stSizeIn);
  virtual DWORD UnlockScanner();
  virtual DWORD OpenScanner();
  virtual DWORD CloseScanner();
  virtual DWORD ResetCurrentSettings(BSTR* pstrOut);
  virtual DWORD ResetHardware();
  virtual DWORD CancelOperation();
  virtual DWORD GetScannerInfoString(BSTR* pstrOut);
  virtual DWORD GetScannerSupportedString(BSTR* pstrOut);
  virtual DWORD GetScannerCurrentString(BSTR* pstrOut);
  virtual DWORD SetScannerCurrentString(const wchar_t* strIn);
  virtual DWORD PollSensor(DWORD* pulState, const wchar_t* strSensor);
  virtual DWORD PollButton(DWORD* pulState, const wchar_t* strButton);
  virtual DWORD PollButtons(BSTR* pstrOut);
  virtual DWORD FlashFirmwareImages(const BYTE* pbyMaster, size_t stMasterSize, const BYTE* pbySlave,
                                    size_t stSlaveSize);
  virtual DWORD WriteFirmware(const BYTE* pIn, size_t stSizeIn, const wchar_t* strFirmware);
  virtual DWORD WriteDefaultFirmware();
  virtual DWORD GetIndicator(DWORD* pOut, size_t* pstActualSizeOut, const wchar_t* strIndicator);
  virtual DWORD SetIndicator(const BYTE* pIn, size_t stSizeIn, const wchar_t* strIndicator);
  virtual DWORD ResetScannerCounter(const BYTE* pIn, size_t stSizeIn, const wchar_t* strCounter);
  virtual DWORD ExecControl(const BYTE* pIn, size_t stSizeIn, const wchar_t* strControl);
  virtual DWORD SessionStateChanged(const BYTE* pIn, size_t stSizeIn);
  virtual DWORD SendLCDStringInfoHeaderNew(const wchar_t* strLocale, DWORD dwLangId);
  virtual DWORD SendLCDSpecifyStringDataNew(const BYTE* pIn, size_t stSizeIn, const wchar_t* strIn);
  virtual DWORD BuildFirmwareTrailer(const BYTE* pbyPart, size_t stPartSize, BYTE* pbyTrailer, size_t* pstCapacity);
  virtual bool CheckFirmwareIDs(const BYTE* pbyMaster, size_t stMasterSize, const BYTE* pbySlave, size_t stSlaveSize);
  virtual bool SendPowerSavingTime(WORD wMinutes);
  virtual bool SendPowerOffTime(WORD wMinutes);
  virtual bool HasPowerOffTimer(const AvisionInq& inq);
  virtual bool MediaCheck(BYTE* pbyStatus);
  virtual bool SupportsFirmwareUpdate();
  virtual DWORD GetScannerCfg(bool bExclusive);
  virtual bool LoadOldLLDSyncObject();
  virtual bool UnLoadOldLLDSyncObject();
  virtual bool UnlockOldLLDSyncObject();
  virtual bool LockOldLLDSyncObject(DWORD dwTimeout);

  // The clamp of the device's power timers at an exclusive open.
  void ClampPowerTimers(const AvisionInq& inq, AvisionNVMData& nvm);
  // Reads the device's display-text header and strings into the process copy.
  DWORD ReadLcdDeviceStrings();

  CUSBDevice m_ScannerDevice;
  CAvisionInterface m_AvisionScanner;
  CScannerSettings_AV* m_pSettings = nullptr;

 protected:
  // The supported document parsed into a store; 0x8002 codes with the handler's log texts.
  bool LoadSupported(MSXML6StoreSTL& store, const wchar_t* strHandler, DWORD& dwError);
  // The supported document with its context on the item of the XPath.
  DWORD LoadItem(MSXML6StoreSTL& store, const wchar_t* strHandler, const wchar_t* strXPath);
  // The indicator item's Type, which must be "Segment" or "LED".
  DWORD IndicatorType(MSXML6StoreSTL& store, const wchar_t* strHandler, DWORD dwMissing, std::wstring& type);
  DWORD SendNVRAMRecord(AvisionNVMData& nvm);
  bool ReadNVRAMRecord(AvisionNVMData& nvm);
  void StartButtonThread();
  // True when the thread had to be abandoned after the wait.
  bool StopButtonThread();
  bool ChannelIsOpen() const;
};
