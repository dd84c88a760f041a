// The device object of scanners with the Avision engine: the session, the information and
// settings codes, buttons, sensors, indicators, counters, power timers and firmware.
#pragma once

#include <memory>
#include <string>

#include "lld/driver/ScanJobState.h"
#include "lld/driver/ZELBaseLLD.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/transport/protocol/AvisionCommandSet.h"
#include "lld/transport/protocol/CAvisionInterface.h"
#include "lld/transport/usb/Device.h"

class MSXML6StoreSTL;

class CZELAVisionLLD : public CZELBaseLLD {
 public:
  explicit CZELAVisionLLD(const std::wstring& strDevicePath);
  ~CZELAVisionLLD() override;

  DWORD DoControlCode(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn, size_t stSizeIn,
                      BYTE* pOut, size_t* pstActualSizeOut) override;
  DWORD Read(BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary) override;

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
  // MEDIA CHECK in the device's framing: 0 or the command's code.
  virtual DWORD MediaCheck(BYTE* pbyStatus, BYTE byReserved);
  virtual bool SupportsFirmwareUpdate();
  virtual DWORD GetScannerCfg(bool bExclusive);
  virtual bool LoadOldLLDSyncObject();
  virtual bool UnLoadOldLLDSyncObject();
  virtual bool UnlockOldLLDSyncObject();
  virtual bool LockOldLLDSyncObject(DWORD dwTimeout);

  // The scan path.
  virtual DWORD PrepareScan();
  virtual DWORD ReadBackground(BYTE* pbyBuffer, DWORD* pdwSize);
  virtual bool ReadBackgroundRaster(BYTE* pbyBuffer, DWORD dwSize);
  virtual void GetGammaTables(BYTE** ppRed, BYTE** ppGreen, BYTE** ppBlue, WORD* pwSize);
  virtual void AdjustScanWindow(AvisionWindowParams* pParams, BYTE byImageComp, WORD wXRes);
  virtual bool ReadImageBlock(BYTE* pbyBuffer, DWORD dwSize, DWORD* pdwCount, BYTE* pbyEndFlag, DWORD* pdwSense1,
                              DWORD* pdwSense2, DWORD* pdwSense3, DWORD* pdwFailedCount, BYTE* pbySecondEndFlag);
  virtual bool ChrominanceQuantizationTable(DWORD dwScaleFactor, BYTE* pbyTables);
  virtual DWORD FillWithBackground(BYTE* pbyBuffer, DWORD dwLength);

  // The media check of the sensors and controls: true when the command succeeded.
  bool MediaCheck(BYTE* pbyStatus);

  // The clamp of the device's power timers at an exclusive open.
  void ClampPowerTimers(const AvisionInq& inq, AvisionNVMData& nvm);
  // Reads the device's display-text header and strings into the process copy.
  DWORD ReadLcdDeviceStrings();

  CUSBDevice m_ScannerDevice;
  CAvisionInterface m_AvisionScanner;
  // The scanner's commands in the session's framing (UseFraming).
  CAvisionCommandSet& Commands() { return *m_pCommands; }
  CScannerSettings_AV* m_pSettings = nullptr;

  // The scan job and the scan path's time-outs and window values.
  ScanJobState m_Job;
  DWORD m_dwShortTimeout = 500;
  DWORD m_dwTransferTimeout = 5000;
  // The second long-descriptor flag of the SET WINDOW block.
  bool m_bUseLongDescriptor = false;
  // The window values the kept background was measured for.
  WORD m_wBackgroundXRes = 0;
  BYTE m_byBackgroundImageComp = 0;
  BYTE m_byBackgroundCapEx1 = 0;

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
  // Takes the framing of the session for the command object and for the commands that the
  // driver sends through it.
  void UseFraming(bool bNewFraming);

  // Scan path helpers.
  struct BlockValues {
    int side = 0;
    DWORD bytes = 0;
    DWORD lines = 0;
    DWORD bytesPerLine = 0;
    bool endFlag = false;        // the scanner ended the side
    bool intervalEnded = false;  // the scanner ended a restart interval
    bool blank = false;
    bool sideEnded = false;
    bool metaSideEnded = false;  // the document reports the side's end
    bool probe = false;          // a cropped side's first read, one line at the window's width
    DWORD extendedInfo1 = 0;
    DWORD extendedInfo2 = 0;
    DWORD extendedInfo3 = 0;
    DWORD failedCount = 0;
  };
  // What one Read knows of its block on the way through the steps.
  struct BlockRead {
    AvisionWindowDesc desc{};
    bool jpeg = false;
    bool duplex = false;
    bool sideWise = false;
    int side = 0;
    int other = 1;
    DWORD limit = 0;         // the block's limit in bytes
    DWORD expected = 0;      // the side's expected lines
    DWORD request = 0;       // the bytes asked of the scanner
    DWORD bytesPerLine = 0;  // the side's width after the transfer
    BlockValues block;
    DWORD boundary = 0;
    bool pageEnd = false;
    bool otherEnded = false;  // the other side's end had been reported before this block
    bool startFill = false;   // the side ended early and is completed with background from now on
  };
  void UseShortTimeout();
  void UseDeviceTimeout();
  void UseReleaseTimeout();
  bool ReadCalibrationFormatCommand();
  bool SendGammaTablesCommand();
  AvisionWindowParams BuildWindowParams(const AvisionWindowDesc& desc) const;
  DWORD BackgroundLineSize(const AvisionWindowDesc& desc) const;
  bool BackgroundKeyDiffers(const AvisionWindowDesc& desc) const;
  bool AllocateBackground(DWORD dwSize);
  void PrepareScanSteps();
  // The steps of PrepareScan, in their order; each raises its failure.
  void ResetJobAndSource();
  void WaitUntilUnitReady();
  void CheckFeederPaper(const AvisionWindowParams& params, bool bNewJob);
  void CheckLampAndReserveJob(const AvisionWindowParams& params);
  void TurnOverFirstPageWindow(AvisionWindowParams& params);
  void SwitchToAlternateSource(AvisionWindowParams& params, bool bNewJob);
  // True when the job started over.
  bool RestartTurnedOverJob(const AvisionWindowParams& params);
  void MeasureBackground(const AvisionWindowParams& params);
  void SendWindowAndTables(AvisionWindowParams& params);
  void CheckCalibrationFormat();
  // Takes the settings' matrix (9 values) into pwMatrix and sends it.
  void SendColourMatrix(WORD* pwMatrix);
  void SendGammaAndTruncation(const WORD* pwMatrix);
  void ReadWindowBackground(const AvisionWindowParams& params);
  void ReserveUnitAndStartScan();
  void ApplyDuplexTransferMode(BYTE byMode, WORD wLinesPerChunk);
  DWORD ReadBlock(BYTE* pbyBuffer, size_t stCapacity, size_t* pstSize, BSTR* pstrMeta, DWORD* pdwBoundary);
  // The steps of a block's read, in their order; each raises its failure.
  void StartJob();
  BlockRead TakePageWindow();
  void DeliverJfifHeader(BlockRead& read, BYTE* pbyBuffer, size_t stCapacity, size_t* pstSize, BSTR* pstrMeta,
                         DWORD* pdwBoundary);
  // False when the caller's buffer is smaller than the side's last block.
  bool SizeBlock(BlockRead& read, size_t stCapacity);
  void TakeScannerValues(BlockRead& read);
  void CountBlock(BlockRead& read, BYTE* pbyBuffer, size_t stCapacity);
  void EndSideOrPage(BlockRead& read);
  void StartFillingEarlyEnd(BlockRead& read);
  void DeliverBlockDocument(BlockRead& read, BSTR* pstrMeta);
  void ChooseNextSide(const BlockRead& read);
  void TransferBlock(const AvisionWindowDesc& desc, BYTE* pbyBuffer, DWORD dwRequest, BlockValues& block);
  DWORD EndPage(const AvisionWindowDesc& desc);
  DWORD EndJob();
  void DeferError(DWORD dwCode);
  void DeliverFillBlock(const AvisionWindowDesc& desc, DWORD dwLimit, DWORD dwExpected, BYTE* pbyBuffer,
                        size_t* pstSize, BSTR* pstrMeta, DWORD* pdwBoundary);
  void MakeBlockMetaData(const AvisionWindowDesc& desc, const BlockValues& block, BSTR* pstrMeta);

 private:
  // One set per framing, over m_AvisionScanner; the command object frames classic until the
  // session takes its framing, and so do the commands.
  std::unique_ptr<CAvisionCommandSet> m_pClassicCommands = MakeClassicCommandSet(m_AvisionScanner);
  std::unique_ptr<CAvisionCommandSet> m_pNewCommands = MakeNewCommandSet(m_AvisionScanner);
  CAvisionCommandSet* m_pCommands = m_pClassicCommands.get();
};

// Raises a driver code inside the scan path; caught at the operation's end.
[[noreturn]] void RaiseLLDError(DWORD dwCode);
