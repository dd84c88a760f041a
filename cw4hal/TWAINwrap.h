// The TWAIN wrapper of one hardware object: at most one source session at a time, the page
// and job flags of a scan, and the translation of TWAIN results into hardware statuses.
#pragma once

#include <cstdint>
#include <memory>

#include "common/log/LogInterface.h"
#include "cw4hal/TWAINsession.h"
#include "interfaces/CW4Records.h"

class CTWAINwrap : public CLogClient {
 public:
  CTWAINwrap();
  ~CTWAINwrap() override;

  virtual DWORD Initialize(_CWSCANINFO* pinfo, const wchar_t* sourcePath);
  virtual DWORD Uninitialize();
  virtual DWORD GetADFStatus();
  virtual DWORD ConfigScan(_CWSCANINFO* pinfo);
  virtual DWORD ConfigDSData(_CWSCANINFO* pinfo);
  virtual DWORD StartScan(_CWSCANINFO* pinfo);
  // The bytes delivered; *status the read's status, *pageEnded whether the page ended.
  virtual LONG ReadScan(_CWSCANINFO* pinfo, BYTE* buffer, LONG size, DWORD* status, bool* pageEnded);
  virtual DWORD EndPage(_CWSCANINFO* pinfo);
  virtual DWORD CancelScan();
  // Fills length entries of buffer (bytes for fewer than 65536, else 16-bit words) with the
  // response of channel (0 grey, 1-3 red, green, blue); false for fewer than 256 entries.
  virtual bool BuildGammaTable(int channel, const _CWSCANINFO* pinfo, void* buffer, DWORD length);
  virtual DWORD MapTwainResult(TWRESULT result);

  TW_UINT32 SessionId() const { return m_sessionId; }
  CTWAINsession* Session() { return m_session.get(); }

 protected:
  TW_UINT32 m_sessionId = 0;
  bool m_inPage = false;
  bool m_jobEnded = false;
  bool m_morePages = false;
  uint64_t m_pageBytesDelivered = 0;
  uint64_t m_pageBytesExpected = 0;
  DWORD m_lastReadStatus = 0;

  // Sends a vendor message with a block of the record; false (source closed, session in
  // state 2) on the fatal result.
  bool SendBlock(TW_UINT16 msg, void* block);
  // Waits, pumping the thread's messages, until the source announces a transfer.
  DWORD WaitForTransfer();
  // The page's extended image information into the record and the application's block.
  struct PageValues {
    FixedValue pageValue, sizes, orientation;
  };
  PageValues ReadPageValues();
  void ReadExtendedInfo(_CWSCANINFO* pinfo, const PageValues& values);
  void ReadBarcodes(BYTE* block, LONG blockSize, TW_UINT32 count);

  // Scan configuration from the record's fields, and its VRS response tables.
  DWORD SetResponseTables(const _CWSCANINFO* pinfo);
  // The read-backs of a configuration from the source's own data.
  DWORD PaperPathReadBack(_CWSCANINFO* pinfo);
  DWORD DuplexReadBack(_CWSCANINFO* pinfo);
  DWORD DoubleFeedReadBack(_CWSCANINFO* pinfo);
  DWORD CompressionReadBack(_CWSCANINFO* pinfo);
  DWORD GeometryReadBack(_CWSCANINFO* pinfo);
  DWORD InputFlagReadBack(_CWSCANINFO* pinfo);

 private:
  // Closes the source (when open), ends the session and leaves the wrapper without one.
  void DestroySession();

  // The steps of ConfigScan, in its order (ScanConfig.cpp); each answers CWHARDWARE_STATUS_OK
  // to go on, else the status the configuration ends with. The feeder is set twice: before the
  // transfer count and, again, last.
  struct ConfigState;
  DWORD ConfigIndicators(ConfigState& state);
  DWORD ConfigTransferMechanism(ConfigState& state);
  DWORD ConfigFeederSensing(ConfigState& state);
  DWORD ConfigFeederEnabled(ConfigState& state);
  DWORD ConfigTransferCount(ConfigState& state);
  DWORD ConfigDuplex(ConfigState& state);
  DWORD ConfigThresholdGroup(ConfigState& state);
  DWORD ConfigPixelType(ConfigState& state);
  DWORD ConfigCompression(ConfigState& state);
  DWORD ConfigResolution(ConfigState& state);
  DWORD ConfigVrsMode(ConfigState& state);
  DWORD ConfigLongDocument(ConfigState& state);
  DWORD ConfigLineSize(ConfigState& state);
  DWORD ConfigMinimumSize(ConfigState& state);
  DWORD ConfigImageLayout(ConfigState& state);
  DWORD ConfigMirror(ConfigState& state);
  DWORD ConfigDoubleFeed(ConfigState& state);
  DWORD ConfigEndorser(ConfigState& state);
  DWORD ConfigImageProcessing(ConfigState& state);
  DWORD ConfigRotation(ConfigState& state);
  DWORD ConfigFlipBackSide(ConfigState& state);
  DWORD ConfigBrightnessContrast(ConfigState& state);
  DWORD ConfigVrsResponses(ConfigState& state);

  std::unique_ptr<CTWAINsession> m_session;
};

// The wrapper of this model: only its gamma table differs.
class CTWAINwrapOver : public CTWAINwrap {
 public:
  bool BuildGammaTable(int channel, const _CWSCANINFO* pinfo, void* buffer, DWORD length) override;
};

// Turns RGB as the source sends it into BGR: in each whole line of widthBytes within bytes,
// swaps the first and third sample (sampleBytes each) of every pixel that fits the line.
void SwapRgbToBgr(BYTE* data, uint64_t bytes, LONG widthBytes, int sampleBytes);

// The tone curve of the VRS tuning: value v under brightness b, contrast c (bytes, 128 neutral)
// and gamma g.
BYTE ToneCurve(BYTE v, BYTE b, BYTE c, double g);
