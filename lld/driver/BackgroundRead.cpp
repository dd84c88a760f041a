// The background measurement: one line of each side of the empty transport at the scanner's
// full width, and the background raster that some engines send with the window.
#include <cstring>

#include "common/trace/FuncTrace.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/settings/SettingsGlobals.h"

// Measures the background by scanning a window of one line and storing the front line and then the
// back line in the caller's buffer. The window is a changed local copy of the current settings.
// Each stage runs only while dwResult is still LLD_ERR_OK: window and calibration format, matrix,
// gamma tables, reserve and scan, then the two reads. The release at the end runs whichever stage
// failed.
DWORD CZELAVisionLLD::ReadBackground(BYTE* pbyBuffer, DWORD* pdwSize) {
  FUNC_TRACE(L"ReadBackground");
  if (pbyBuffer == nullptr || pdwSize == nullptr) {
    LOG_ERROR(L"ReadBackground failed because of invalid parameter.");
    return LLD_ERR_WRONG_PARAMETER;
  }
  AvisionWindowParams params = BuildWindowParams(*m_pSettings->GetWindowDescription());
  AvisionWindowDesc& desc = params.Desc;
  // The line size is computed from the window as built; further down, the changed width would
  // enter into it.
  const DWORD dwLine = BackgroundLineSize(desc);
  desc.Width = DWORD(g_AvisionInq.ADFMaxWidth) * 4;
  desc.XStart = 0;
  desc.YStart = 0;
  // The size is split over two fields, 16 bits and the next 8: 70000 (0x11170) gives 0x1170 and 1.
  desc.PixelNum = WORD(dwLine & 0xFFFF);
  desc.HiBytePixelNum = BYTE(dwLine >> 16);
  desc.LineNum = 1;
  desc.HiByteLineNum = 0;
  desc.BackgroundLines = 0;
  desc.PagesPerJob = 1;
  desc.MFDenable = 0x40;
  // The mask clears bits 3, 4 and 7 and keeps the others, then bit 4 is set: 0x88 becomes 0x10.
  desc.SetCapEx1 = BYTE((desc.SetCapEx1 & 0x67) | 0x10);
  desc.Reserved2[0] = 0;
  // The buffer must hold both sides. This is checked before the first command, so returning here
  // leaves nothing to release.
  if (*pdwSize < 2 * dwLine) {
    LOG_ERROR(L"ReadBackground failed because buffer size is not enough");
    return LLD_ERR_WRONG_PARAMETER;
  }

  DWORD dwResult = LLD_ERR_OK;
  UseDeviceTimeout();
  if (!Commands().SetWindow(&params)) {
    LOG_ERROR(L"ReadBackground failed because SetWindow() failed");
    dwResult = m_AvisionScanner.m_dwLastError;
  } else if (!ReadCalibrationFormatCommand()) {
    LOG_ERROR(L"ReadBackground failed because ReadCalibrationFormat() failed");
    dwResult = m_AvisionScanner.m_dwLastError;
  }
  // The matrix is sent only to scanners that report this ability bit.
  if (dwResult == LLD_ERR_OK && (g_AvisionInq.AbilityEx3 & 0x10) != 0) {
    WORD matrix[9] = {};
    m_pSettings->GetMartix(matrix);
    UseShortTimeout();
    if (!Commands().SendMatrix(matrix)) {
      LOG_ERROR(L"ReadBackground failed because SendMatrix() failed");
      dwResult = m_AvisionScanner.m_dwLastError;
    }
  }
  if (dwResult == LLD_ERR_OK) {
    UseShortTimeout();
    if (!SendGammaTablesCommand()) {
      LOG_ERROR(L"ReadBackground failed because SendGammaTables() failed");
      dwResult = m_AvisionScanner.m_dwLastError;
    } else if (!Commands().ReserveUnit(0)) {
      LOG_ERROR(L"ReadBackground failed because ReserveUnit() failed");
      dwResult = m_AvisionScanner.m_dwLastError;
    } else if (!Commands().Scan()) {
      LOG_ERROR(L"ReadBackground failed because Scan() failed");
      dwResult = m_AvisionScanner.m_dwLastError;
    }
  }
  if (dwResult == LLD_ERR_OK) {
    UseDeviceTimeout();
    DWORD dwCount = 0;
    BYTE byEnd = 0;
    if (!ReadImageBlock(pbyBuffer, dwLine, &dwCount, &byEnd, nullptr, nullptr, nullptr, nullptr, nullptr)) {
      LOG_ERROR(L"ReadBackground failed because ReadImageData() failed");
      dwResult = m_AvisionScanner.m_dwLastError;
    } else {
      byEnd = 0;
      // The back side follows directly after the front, at offset dwLine.
      if (!ReadImageBlock(pbyBuffer + dwLine, dwLine, &dwCount, &byEnd, nullptr, nullptr, nullptr, nullptr,
                          nullptr)) {
        LOG_ERROR(L"ReadBackground failed because back side ReadImageData() failed");
        dwResult = m_AvisionScanner.m_dwLastError;
      }
    }
  }
  UseReleaseTimeout();
  if (!Commands().ReleaseUnit(0)) {
    LOG_ERROR(L"ReadBackground failed because ReleaseUnit() failed");
    // A failed release replaces the result of an earlier failure.
    dwResult = m_AvisionScanner.m_dwLastError;
  }
  return dwResult;
}

bool CZELAVisionLLD::ReadBackgroundRaster(BYTE* pbyBuffer, DWORD dwSize) {
  return Commands().ReadBackgroundRaster(pbyBuffer, dwSize);
}
