// The scanner engine's command set over a USB channel, in the classic and the New framing:
// command execution with automatic sense, inquiry and non-volatile data, the scan window,
// tables and image reads, and the device control commands.
#pragma once

#include "lld/transport/protocol/AvisionCommands.h"
#include "lld/transport/protocol/AvisionRecords.h"
#include "lld/transport/protocol/CScannerBase.h"
#include "lld/transport/protocol/LLDError.h"
#include "lld/transport/protocol/SenseMap.h"

class CAvisionInterface : public CScannerBase {
 public:
  CAvisionInterface();
  ~CAvisionInterface() override;

  bool ExecuteCommand(const BYTE* pbyCommand, DWORD dwCommandLength, BYTE* pbyData, DWORD dwDataLength,
                      DWORD dwDirection) override;
  // Binds the channel and checks that a scanner answers (see the .cpp for the steps).
  virtual bool SetDevice(CDevice* pDevice, const AvisionInq* pCachedInquiry, DWORD dwProbeTimeout);

  DWORD LastIoErrorToCode();

  // Sense.
  bool RequestSense(AvisionSenseData* pSense);
  bool RequestSenseNew(AvisionSenseData* pSense, bool bRealSense);

  // Inquiry and non-volatile data.
  bool Inquiry(AvisionInq* pInq);
  bool InquiryNew(AvisionInq* pInq);
  bool ReadNVRAM(AvisionNVMData* pNVM);
  bool ReadNVRAMNew(AvisionNVMData* pNVM);
  bool SendNVRAM(AvisionNVMData* pNVM);
  bool SendNVRAMNew(const AvisionNVMData* pNVM);

  // Generic READ and SEND.
  bool Read(BYTE byDataType, BYTE* pbyData, DWORD dwLength);
  bool Send(BYTE byDataType, WORD wQualifier, const BYTE* pbyData, DWORD dwLength);
  bool ReadNew(WORD wDataType, BYTE* pbyData, DWORD dwLength);
  bool SendNew(WORD wDataType, const BYTE* pbyData, DWORD dwLength);

  // Scan path.
  bool SetWindow(AvisionWindowParams* pParams);
  bool SetWindowNew(const AvisionWindowParams* pParams);
  bool SendIPNew(const BYTE* pbyIPBlock);
  bool SendGammaTables(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue, DWORD dwLength);
  bool SendGammaTablesNew(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue, DWORD dwLength);
  bool SendMatrix(const WORD* pwMatrix);
  bool SendMatrixNew(const WORD* pwMatrix);
  bool SendTruncLen(bool bHead, DWORD dwLength);
  bool SendTruncLenNew(bool bHead, DWORD dwLength);
  bool SendJPEGQuantizationTables(const BYTE* pbyTables);
  bool SendJPEGQuantizationTablesNew(const BYTE* pbyTables);
  bool Scan();
  bool ReadCalibrationFormat(AvisionCalibrationFormat* pFormat);
  bool ReadCalibrationFormatNew(AvisionCalibrationFormat* pFormat);
  bool ReadBackgroundRaster(BYTE* pbyData, DWORD dwLength);
  bool ReadBackgroundRasterNew(BYTE* pbyData, DWORD dwLength);
  bool ReadImageData(BYTE* pbyData, DWORD dwRequested, DWORD* pdwDelivered, BYTE* pbyEndFlag,
                     DWORD* pdwSense1, DWORD* pdwSense2, DWORD* pdwSense3, DWORD* pdwFailedCount,
                     BYTE* pbySecondEndFlag);

  // Device control.
  bool TestUnitReady();
  bool TestUnitReadyNew();
  DWORD WaitForUnitReady();
  bool MediaCheck(BYTE* pbyStatus, BYTE byCheckType);
  bool MediaCheckNew(BYTE* pbyStatus);
  bool ReserveUnit(BYTE byControl);
  bool ReserveUnitNew(BYTE byControl);
  bool ReleaseUnit(BYTE byControl);
  bool ReleaseUnitNew(BYTE byControl);
  bool ResetUnit();
  bool ResetFWNew();
  bool ObjectPosition();
  bool ObjectPositionNew();
  bool LampControl(bool bOn);
  bool ReadLampStatus(BYTE* pbyStatus);
  bool ReadLampStatusNew(BYTE* pbyStatus);
  bool ReadButtonStatus(AvisionButtonStatus* pStatus);
  bool ReadButtonStatusNew(AvisionButtonStatus* pStatus);
  bool SendLEDNum(DWORD dwValue);
  bool SendLEDNumNew(BYTE byValue);
  bool SendPowerSavingTime(WORD wMinutes);
  bool SendPowerSavingTimeNew(WORD wMinutes);
  bool SendPowerOffTime(WORD wTime);
  bool SendPowerOffTimeNew(WORD wTime);
  bool SendFlashRAM(const BYTE* pbyBlock, DWORD dwLength);
  bool SendFlashRAMNew(const BYTE* pbyBlock, DWORD dwLength);
  bool ReadLCDStringInfoHeaderNew(BYTE* pbyHeader);  // 20 bytes
  bool ReadLCDSpecifyStringDataAllNew(BYTE* pbyData, WORD wLength);
  bool ReadDuplexTransferMode(AvisionDuplexTransferMode* pMode);

  AvisionSenseData m_SenseData{};
  AvisionInq m_InquiryData{};
  BYTE m_byStatus = 0;
  DWORD m_dwLastError = LLD_ERR_OK;
  bool m_bInSense = false;
  DWORD m_dwCommandTimeout = 5000;
  BYTE m_byCommand[12]{};
  bool m_bLongSense = false;
  bool m_bNewProtocol = false;
  // Bytes that the data phase of the last command moved (0 without one).
  DWORD m_dwTransferred = 0;

 private:
  bool RunCommand(const AvisionCommandBlock& block, BYTE* pbyData, DWORD dwLength, DWORD dwDirection);
  bool SendTestUnitReady();
  // Reserve and release: a command without data that carries a control value.
  bool SendUnitControl(const wchar_t* pszName, const AvisionCommandBlock& block, BYTE byControl);
  // The power timers: a 16-bit value, classic 2 bytes or New 00 00 00 06 and the value.
  bool SendTime(const wchar_t* pszName, BYTE byDataType, WORD wValue);
  bool SendTimeNew(const wchar_t* pszName, WORD wDataType, WORD wValue);
  bool RunInquiry(AvisionInq* pInq);
  void DumpInquiry(const AvisionInq& inq);
  void DumpNVM(const AvisionNVMData& nvm);
  void DumpSense(const AvisionSenseData& sense);
  void DumpWindow(const AvisionWindowParams& params);
  void DumpCalibrationFormat(const AvisionCalibrationFormat& format);
};
