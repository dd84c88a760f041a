// Scan preparation: before the first page of a job and before every further page the scanner
// engine is brought into the state the current settings ask for and the page is started.
#include <cstring>
#include <new>

#include "common/trace/FuncTrace.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/driver/jpeg/JpegTables.h"
#include "lld/settings/SettingsGlobals.h"

namespace {

constexpr BYTE kContinuousWindow = 0x80;
constexpr BYTE kBackgroundKeyMask = 0x98;

// The feeder's width is scaled from 300 dpi to the window's resolution and rounded down to a
// multiple of 8 pixels, so that a 1-bit line fills whole bytes. A width of 2550 at 200 dpi gives
// 1700, rounded to 1696: 5088 bytes with ImageComp above 2, 212 below 2 and 1696 at exactly 2.
DWORD BackgroundLineBytes(const AvisionWindowDesc& desc) {
  const DWORD pixels = (DWORD(g_AvisionInq.ADFMaxWidth) * desc.XRes / 300) & ~DWORD(7);
  if (desc.ImageComp > 2) return pixels * 3;
  if (desc.ImageComp < 2) return (pixels + 7) / 8;
  return pixels;
}

}  // namespace

DWORD CZELAVisionLLD::BackgroundLineSize(const AvisionWindowDesc& desc) const { return BackgroundLineBytes(desc); }

// Tells whether the window needs another background than the one last measured by
// MeasureBackground(), which stores these three values. Both sides of the SetCapEx1 test are
// masked with kBackgroundKeyMask, so a change in the other bits of that byte does not count.
bool CZELAVisionLLD::BackgroundKeyDiffers(const AvisionWindowDesc& desc) const {
  return desc.XRes != m_wBackgroundXRes || desc.ImageComp != m_byBackgroundImageComp ||
         (desc.SetCapEx1 & kBackgroundKeyMask) != m_byBackgroundCapEx1;
}

// Replaces the buffer and owns the new one; the old contents are lost even when the allocation
// fails. Pointer and size are cleared first, so a failure leaves null and 0 rather than a freed
// address. A size of 0 succeeds with no buffer.
bool CZELAVisionLLD::AllocateBackground(DWORD dwSize) {
  delete[] m_pbyBackground;
  m_pbyBackground = nullptr;
  m_dwBackgroundSize = 0;
  if (dwSize == 0) return true;
  m_pbyBackground = new (std::nothrow) BYTE[dwSize];
  if (m_pbyBackground == nullptr) return false;
  std::memset(m_pbyBackground, 0, dwSize);
  m_dwBackgroundSize = dwSize;
  return true;
}

// Turns the exceptions of the steps into a return code: a step stops the whole sequence by raising
// an LLDError, and a failed allocation inside a step becomes LLD_ERR_OUT_OF_MEMORY. Other
// exception types pass through to the caller.
DWORD CZELAVisionLLD::PrepareScan() {
  FUNC_TRACE(L"PrepareScan");
  try {
    PrepareScanSteps();
  } catch (LLDError code) {
    return code;
  } catch (const std::bad_alloc&) {
    LOG_ERROR(L"PrepareScan failed because of memory allocation failure");
    return LLD_ERR_OUT_OF_MEMORY;
  }
  return LLD_ERR_OK;
}

// The order matters: the feeder status chooses the source, the source chooses the window, and the
// window decides the background and the JPEG tables. bNewJob guards the steps that a further page
// of the same job can do without.
void CZELAVisionLLD::PrepareScanSteps() {
  CScannerSettings_AV& settings = *m_pSettings;
  bool bNewJob = m_dwBoundary == ZELLLD_BOUNDARY_END_OF_JOB;
  if (bNewJob) ResetJobAndSource();
  // 2. The SET WINDOW block of the source in use.
  AvisionWindowParams params = BuildWindowParams(*settings.GetWindowDescription());
  WaitUntilUnitReady();
  CheckFeederPaper(params, bNewJob);
  if (bNewJob) CheckLampAndReserveJob(params);
  if (bNewJob) TurnOverFirstPageWindow(params);
  SwitchToAlternateSource(params, bNewJob);
  if (RestartTurnedOverJob(params)) bNewJob = true;
  if (bNewJob) MeasureBackground(params);
  // With bit 0x02 set the window goes out once per job, without it before every page.
  if (bNewJob || (g_AvisionInq.AbilityEx1 & 0x02) == 0) SendWindowAndTables(params);
  CheckCalibrationFormat();
  WORD matrix[9] = {};
  SendColourMatrix(matrix);
  if (bNewJob) SendGammaAndTruncation(matrix);
  if (bNewJob) ReadWindowBackground(params);
  ReserveUnitAndStartScan();
}

// 1. A new job starts without the last job's state and on the main source.
void CZELAVisionLLD::ResetJobAndSource() {
  m_Job.ResetJob();
  m_pSettings->m_bUseAlternateSource = false;
}

// 3. The unit must be ready.
void CZELAVisionLLD::WaitUntilUnitReady() {
  UseShortTimeout();
  const DWORD dwCode = m_AvisionScanner.WaitForUnitReady();
  if (dwCode != LLD_ERR_OK) {
    LOG_ERROR(L"PrepareScan failed because WaitForUnitReady() failed");
    RaiseLLDError(dwCode);
  }
}

// 4. Paper in the feeder.
void CZELAVisionLLD::CheckFeederPaper(const AvisionWindowParams& params, bool bNewJob) {
  if ((params.Desc.ADF & kAdfWindow) == 0) return;
  CScannerSettings_AV& settings = *m_pSettings;
  UseDeviceTimeout();
  BYTE byStatus = 0;
  DWORD dwCode = MediaCheck(&byStatus, 0);
  // This error is taken as a feeder without paper: status 0 passes the test below only for a new
  // job that may fall back to the other source.
  if (dwCode == LLD_ERR_ADF_CABLE) {
    dwCode = LLD_ERR_OK;
    byStatus = 0;
  }
  if (dwCode != LLD_ERR_OK) {
    LOG_ERROR(L"PrepareScan failed because MediaCheck() failed");
    RaiseLLDError(dwCode);
  }
  m_Job.m_byMediaStatus = byStatus;
  // Without paper a new job goes on only if m_bADFAndFlatbed and m_bHasAlternateSource are both
  // set; m_bMediaFlag is then false, and SwitchToAlternateSource() moves the job to the other
  // source. A further page without paper ends in LLD_ERR_NO_DOCUMENT.
  if ((byStatus & kPaperPresent) != 0 || (bNewJob && settings.m_bADFAndFlatbed && settings.m_bHasAlternateSource)) {
    // The flag has two meanings: with m_bADFAndFlatbed it says that paper is present, otherwise
    // that the first page comes turned over. For the latter 0x20 must be set and 0x10 clear: a
    // status of 0x20 in these bits qualifies, 0x30 does not.
    m_Job.m_bMediaFlag = settings.m_bADFAndFlatbed ? (byStatus & kPaperPresent) != 0
                                                   : (byStatus & 0x30) == 0x20 && m_Job.m_ulPagesFed == 0;
  } else {
    LOG_ERROR(L"PrepareScan failed because ADF is empty");
    m_Job.m_ulPagesFed = 0;
    RaiseLLDError(LLD_ERR_NO_DOCUMENT);
  }
}

// 5. The lamp, the job's reservation and the image-processing block.
void CZELAVisionLLD::CheckLampAndReserveJob(const AvisionWindowParams& params) {
  if ((g_AvisionInq.AbilityEx1 & 0x80) != 0) {
    UseDeviceTimeout();
    if (!Commands().LampControl(true)) {
      LOG_ERROR(L"PrepareScan failed because LampControl() failed");
      RaiseLLDError(m_AvisionScanner.m_dwLastError);
    }
  }
  UseShortTimeout();
  BYTE byLamp = 0;
  if (!Commands().ReadLampStatus(&byLamp)) {
    LOG_ERROR(L"PrepareScan failed because ReadLampStatus() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  if (byLamp == 0 || byLamp == 2) {
    LOG_ERROR(L"PrepareScan failed because lamp is warming up");
    RaiseLLDError(LLD_ERR_LAMP_WARMING_UP);
  }
  if (byLamp != 1) {
    LOG_ERROR(L"PrepareScan failed because ReadLampStatus returned byStatus = %d", byLamp);
    RaiseLLDError(LLD_ERR_LAMP_FAILURE_2);
  }
  if (!Commands().ReserveJob()) {
    LOG_ERROR(L"PrepareScan failed because ReserveUnit() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  DWORD dwIP = 0;
  std::memcpy(&dwIP, g_AvisionInq.ExtDword160, sizeof dwIP);
  if (dwIP != 0 && !Commands().SendIP(reinterpret_cast<const BYTE*>(&params.Desc) + 71)) {
    LOG_ERROR(L"PrepareScan failed because SendIP() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
}

// 6. A job whose first page reaches the scanner turned over reads the other side of it.
void CZELAVisionLLD::TurnOverFirstPageWindow(AvisionWindowParams& params) {
  if (!m_Job.m_bMediaFlag || m_pSettings->m_bADFAndFlatbed) return;
  BYTE& capEx1 = params.Desc.SetCapEx1;
  // A simplex window has its side swapped: front becomes back and back becomes front. A duplex
  // window covers both sides and keeps its bits.
  if ((capEx1 & kDuplexWindow) == 0) {
    if ((capEx1 & kBackOnlyWindow) == 0) {
      capEx1 |= kBackOnlyWindow;
    } else {
      capEx1 &= BYTE(~kBackOnlyWindow);
    }
  }
  // The turned window holds for one page only, so the job is limited to that page;
  // RestartTurnedOverJob() can start another for the rest.
  capEx1 &= BYTE(~kContinuousWindow);
  params.Desc.PagesPerJob = 1;
}

// 7. The alternate source.
void CZELAVisionLLD::SwitchToAlternateSource(AvisionWindowParams& params, bool bNewJob) {
  CScannerSettings_AV& settings = *m_pSettings;
  // A new job leaves the main source unless m_bMediaFlag holds it there. A further page leaves it
  // once a page has been fed, except with m_bADFAndFlatbed, where the source chosen at the start
  // is kept.
  if (settings.m_bHasAlternateSource &&
      ((bNewJob && !m_Job.m_bMediaFlag) || (!bNewJob && m_Job.m_ulPagesFed != 0 && !settings.m_bADFAndFlatbed))) {
    settings.m_bUseAlternateSource = true;
    // Rebuilding throws away earlier edits of params. It cannot lose the turn-over, which needs
    // m_bMediaFlag true in a new job, while a switch in a new job needs it false.
    params = BuildWindowParams(*settings.GetWindowDescription());
  }
}

// 8. The second page of a turned-over job with another window starts over as a new job.
bool CZELAVisionLLD::RestartTurnedOverJob(const AvisionWindowParams& params) {
  // Where MeasureBackground() recorded the key of a turned first page, that key lacks bit 0x80; if
  // the settings set the bit, page two differs and the job restarts.
  if (m_dwBoundary != ZELLLD_BOUNDARY_END_OF_PAGE || (m_Job.m_byMediaStatus & 0x30) != 0x20 ||
      m_Job.m_ulPagesFed != 1 || !BackgroundKeyDiffers(params.Desc)) {
    return false;
  }
  UseDeviceTimeout();
  if (!Commands().ResetUnit()) {
    LOG_ERROR(L"PrepareScan failed because ResetUnit() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  UseReleaseTimeout();
  if (!Commands().ReleaseUnit(0)) {
    LOG_ERROR(L"PrepareScan failed because ReleaseUnit() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  m_Job.m_bReleasePending = false;
  if (!Commands().ReleaseJob()) {
    LOG_ERROR(L"CancelOperation failed because m_AvisionScanner.ReleaseUnit(1) failed with %d",
              m_AvisionScanner.m_dwLastError);
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  m_dwBoundary = ZELLLD_BOUNDARY_END_OF_JOB;
  return true;
}

// 9. The background of a window not measured yet.
void CZELAVisionLLD::MeasureBackground(const AvisionWindowParams& params) {
  // Units with bit 0x02 deliver the background along with the window and are served by
  // ReadWindowBackground(); the others are measured here, and only when the key changed.
  if ((g_AvisionInq.AbilityEx6 & 0x02) != 0 || !BackgroundKeyDiffers(params.Desc)) return;
  DWORD dwSize = BackgroundLineSize(params.Desc) * 2;
  if (!AllocateBackground(dwSize)) {
    LOG_ERROR(L"PrepareScan failed because of memory allocation failure");
    RaiseLLDError(LLD_ERR_OUT_OF_MEMORY);
  }
  const DWORD dwCode = ReadBackground(m_pbyBackground, &dwSize);
  if (dwCode != LLD_ERR_OK) {
    LOG_ERROR(L"PrepareScan failed because ReadBackground() failed");
    RaiseLLDError(dwCode);
  }
  m_wBackgroundXRes = params.Desc.XRes;
  m_byBackgroundImageComp = params.Desc.ImageComp;
  m_byBackgroundCapEx1 = params.Desc.SetCapEx1 & kBackgroundKeyMask;
}

// 10. The window, the JPEG tables and the duplex transfer mode.
void CZELAVisionLLD::SendWindowAndTables(AvisionWindowParams& params) {
  UseDeviceTimeout();
  params.Desc.BackgroundLines = (g_AvisionInq.AbilityEx6 & 0x02) != 0 && (params.Desc.ADF & kAdfWindow) != 0 ? 1 : 0;
  const bool bJpeg = params.Desc.CompressType != 0;
  DWORD dwScale = 0;
  if (bJpeg) {
    // The quality must be read before 128 replaces it in the block: it lives on only in dwScale,
    // from which the quantization tables are made after SetWindow().
    dwScale = lmn45::lld::jpeg::JpegScaleFactor(params.Desc.JPEGQuality);
    params.Desc.JPEGQuality = 128;
  }
  AdjustScanWindow(&params, params.Desc.ImageComp, params.Desc.XRes);
  if (!Commands().SetWindow(&params)) {
    LOG_ERROR(L"PrepareScan failed because SetWindow() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  if (bJpeg) {
    BYTE tables[lmn45::lld::jpeg::kQuantizationPairSize] = {};
    if (!ChrominanceQuantizationTable(dwScale, tables)) {
      LOG_ERROR(L"PrepareScan failed because ChrominanceQuantizationTable() failed");
      RaiseLLDError(m_AvisionScanner.m_dwLastError);
    }
    lmn45::lld::jpeg::SetQuantizationTablesInUse(tables);
  }
  if (Commands().HasDuplexTransferMode()) {
    m_Job.m_ulChunkLines = 1;
    AvisionDuplexTransferMode mode{};
    if (!m_AvisionScanner.ReadDuplexTransferMode(&mode)) {
      LOG_ERROR(L"PrepareScan failed because ReadDuplexTransferMode() failed");
      RaiseLLDError(m_AvisionScanner.m_dwLastError);
    }
    ApplyDuplexTransferMode(mode.Mode, mode.LinesPerChunk);
  }
}

// 11. The calibration format.
void CZELAVisionLLD::CheckCalibrationFormat() {
  UseDeviceTimeout();
  if (!ReadCalibrationFormatCommand()) {
    LOG_ERROR(L"PrepareScan failed because ReadCalibrationFormat() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
}

// 12. The colour matrix.
void CZELAVisionLLD::SendColourMatrix(WORD* pwMatrix) {
  m_pSettings->GetMartix(pwMatrix);
  if ((g_AvisionInq.AbilityEx3 & 0x10) != 0) {
    UseShortTimeout();
    if (!Commands().SendMatrix(pwMatrix)) {
      LOG_ERROR(L"PrepareScan failed because SendMatrix() failed");
      RaiseLLDError(m_AvisionScanner.m_dwLastError);
    }
  }
}

// 13. The gamma tables and the truncation lengths.
void CZELAVisionLLD::SendGammaAndTruncation(const WORD* pwMatrix) {
  CScannerSettings_AV& settings = *m_pSettings;
  UseShortTimeout();
  if (!SendGammaTablesCommand()) {
    LOG_ERROR(L"PrepareScan failed because SendGammaTables() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  if ((g_AvisionInq.AbilityEx5 & 0x04) != 0) {
    // The index follows the source, so SwitchToAlternateSource() must have run before: 0 takes the
    // main source's lengths, 1 the alternate's.
    const int set = settings.m_bUseAlternateSource ? 1 : 0;
    if (!Commands().SendTruncLen(false, settings.m_ulTruncLenTail[set])) {
      LOG_ERROR(L"PrepareScan failed because SendTruncLen(false) failed");
      RaiseLLDError(m_AvisionScanner.m_dwLastError);
    }
    if (!Commands().SendTruncLen(true, settings.m_ulTruncLenHead[set])) {
      LOG_ERROR(L"PrepareScan failed because SendTruncLen(true) failed");
      RaiseLLDError(m_AvisionScanner.m_dwLastError);
    }
  }
  if ((g_AvisionInq.AbilityEx3 & 0x10) != 0 && !Commands().SendMatrix(pwMatrix)) {
    LOG_ERROR(L"PrepareScan failed because SendMatrix() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
}

// 14. The background raster read with the window itself.
void CZELAVisionLLD::ReadWindowBackground(const AvisionWindowParams& params) {
  if ((g_AvisionInq.AbilityEx6 & 0x02) == 0) return;
  DWORD dwSize = WindowBytesPerLine(params.Desc);
  // A duplex window has a raster for each side: a line of 5088 bytes makes a buffer of 10176,
  // which CScannerLLD::ReadBackgroundRaster() fills in two reads of 5088.
  if ((params.Desc.SetCapEx1 & kDuplexWindow) != 0) dwSize *= 2;
  if (!AllocateBackground(dwSize)) {
    LOG_ERROR(L"PrepareScan failed because of memory allocation failure");
    RaiseLLDError(LLD_ERR_OUT_OF_MEMORY);
  }
  UseDeviceTimeout();
  if (!ReadBackgroundRaster(m_pbyBackground, dwSize)) {
    LOG_ERROR(L"ReadBackground failed because ReadImageData() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
}

// 15. The unit is reserved for the transfer and the scan starts.
void CZELAVisionLLD::ReserveUnitAndStartScan() {
  UseShortTimeout();
  if (!Commands().ReserveUnit(0)) {
    LOG_ERROR(L"PrepareScan failed because ReserveUnit() failed");
    RaiseLLDError(m_AvisionScanner.m_dwLastError);
  }
  m_Job.m_bReleasePending = true;
  if (Commands().StartsPageOnReserve()) return;
  UseDeviceTimeout();
  if (!Commands().Scan()) {
    // The release below is a command of its own and may overwrite m_dwLastError, so the code of
    // the failed Scan() is kept for the caller.
    const DWORD dwKept = m_AvisionScanner.m_dwLastError;
    UseReleaseTimeout();
    Commands().ReleaseUnit(0);
    m_Job.m_bReleasePending = false;
    LOG_ERROR(L"PrepareScan failed because Scan() failed");
    RaiseLLDError(dwKept);
  }
}

// Sets how the data of the two sides is laid out. Mode 3 interleaves chunks of wLinesPerChunk
// lines and leaves m_bSidesAlternate as it was; modes 0, 5, 6 and 7 keep the chunk length of 1 set
// before the call. An unknown mode changes nothing.
void CZELAVisionLLD::ApplyDuplexTransferMode(BYTE byMode, WORD wLinesPerChunk) {
  switch (byMode) {
    case 0:
    case 7:
      m_Job.m_bChunkInterleave = false;
      m_Job.m_bSidesAlternate = true;
      m_Job.m_bRestartMarkers = false;
      break;
    case 3:
      m_Job.m_bChunkInterleave = true;
      m_Job.m_ulChunkLines = wLinesPerChunk;
      m_Job.m_bRestartMarkers = false;
      break;
    case 5:
      m_Job.m_bChunkInterleave = false;
      m_Job.m_bSidesAlternate = false;
      m_Job.m_bRestartMarkers = false;
      break;
    case 6:
      m_Job.m_bChunkInterleave = false;
      m_Job.m_bSidesAlternate = true;
      m_Job.m_bRestartMarkers = true;
      break;
    default:
      break;
  }
}
