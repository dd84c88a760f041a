// The scan path's scanner commands in the framing of the device (New or classic), the named
// time-outs, the SET WINDOW block and the operations that preparation and the block reads share.
#include <cstring>

#include "lld/driver/DriverCodes.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/driver/jpeg/BackgroundFill.h"
#include "lld/driver/jpeg/JpegTables.h"
#include "lld/settings/SettingsGlobals.h"
#include "platform/sync/Sync.h"

// These three setters write the same field, and a value holds until the next change, so the wanted
// one must be chosen before the command is sent.
void CZELAVisionLLD::UseShortTimeout() { m_AvisionScanner.m_dwCommandTimeout = m_dwShortTimeout; }
void CZELAVisionLLD::UseDeviceTimeout() { m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout; }
void CZELAVisionLLD::UseReleaseTimeout() { m_AvisionScanner.m_dwCommandTimeout = m_dwReleaseTimeout; }

// The format that was read is dropped; the caller learns only whether the command succeeded.
bool CZELAVisionLLD::ReadCalibrationFormatCommand() {
  AvisionCalibrationFormat format{};
  return Commands().ReadCalibrationFormat(&format);
}

bool CZELAVisionLLD::SendGammaTablesCommand() {
  BYTE* red = nullptr;
  BYTE* green = nullptr;
  BYTE* blue = nullptr;
  WORD size = 0;
  GetGammaTables(&red, &green, &blue, &size);
  return Commands().SendGammaTables(red, green, blue, size);
}

AvisionWindowParams CZELAVisionLLD::BuildWindowParams(const AvisionWindowDesc& desc) const {
  AvisionWindowParams params{};
  params.Desc = desc;
  params.Desc.Reserved2[0] = 0;
  // Long sense wins over the long descriptor: with both flags set the length is 71, with the
  // descriptor alone 66, with neither 62.
  params.Data.Length = m_bUseLongSense ? 71 : (m_bUseLongDescriptor ? 66 : 62);
  return params;
}

void CZELAVisionLLD::GetGammaTables(BYTE** ppRed, BYTE** ppGreen, BYTE** ppBlue, WORD* pwSize) {
  m_pSettings->GetGammaTable(ppRed, ppGreen, ppBlue, pwSize);
}

// Turns the command's bool into a driver code. The last error is fetched right after the failure,
// before another command can replace it. The second argument is ignored.
DWORD CZELAVisionLLD::MediaCheck(BYTE* pbyStatus, BYTE) {
  const bool bResult = Commands().MediaCheck(pbyStatus);
  return bResult ? LLD_ERR_OK : m_AvisionScanner.m_dwLastError;
}

bool CZELAVisionLLD::MediaCheck(BYTE* pbyStatus) { return MediaCheck(pbyStatus, 0) == LLD_ERR_OK; }

void CZELAVisionLLD::AdjustScanWindow(AvisionWindowParams*, BYTE, WORD) {}

bool CZELAVisionLLD::ReadImageBlock(BYTE* pbyBuffer, DWORD dwSize, DWORD* pdwCount, BYTE* pbyEndFlag,
                                    DWORD* pdwSense1, DWORD* pdwSense2, DWORD* pdwSense3, DWORD* pdwFailedCount,
                                    BYTE* pbySecondEndFlag) {
  const bool bResult = m_AvisionScanner.ReadImageData(pbyBuffer, dwSize, pdwCount, pbyEndFlag, pdwSense1, pdwSense2,
                                                      pdwSense3, pdwFailedCount, pbySecondEndFlag);
  // Signalled after a failed read too, so a thread waiting on the event is not held up by the
  // failure.
  if (m_hWakeupTransaction != nullptr) SetEvent(m_hWakeupTransaction);
  return bResult;
}

// The computed tables also stay in the caller's buffer after the send.
bool CZELAVisionLLD::ChrominanceQuantizationTable(DWORD dwScaleFactor, BYTE* pbyTables) {
  lmn45::lld::jpeg::ComputeQuantizationTables(dwScaleFactor, pbyTables);
  return Commands().SendJPEGQuantizationTables(pbyTables);
}

DWORD CZELAVisionLLD::FillWithBackground(BYTE* pbyBuffer, DWORD dwLength) {
  const AvisionWindowDesc* desc = m_pSettings->GetWindowDescription();
  lmn45::lld::jpeg::BackgroundFillSource source;
  source.background = m_pbyBackground;
  source.backgroundSize = m_dwBackgroundSize;
  // The two sides can be cropped to different widths, so the fill takes the width of the side
  // being read.
  source.bytesPerLine = m_Job.m_ulSideBytesPerLine[m_Job.m_bBackSide ? 1 : 0];
  source.backSide = m_Job.m_bBackSide;
  // Needs both the scanner's bit and a clear window bit: with AbilityEx6 at 0x02, a SetCapEx1 of
  // 0x00 gives true and 0x10 gives false.
  source.singleRaster = (g_AvisionInq.AbilityEx6 & 0x02) != 0 && (desc->SetCapEx1 & 0x10) == 0;
  source.imageComp = desc->ImageComp;
  return lmn45::lld::jpeg::FillWithBackground(pbyBuffer, dwLength, source);
}

// Does not return. The cast sets the thrown type: a handler for LLDError would not catch a plain
// DWORD.
void RaiseLLDError(DWORD dwCode) { throw static_cast<LLDError>(dwCode); }
