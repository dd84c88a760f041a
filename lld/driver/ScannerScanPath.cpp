// The scan path of this model: the transfer time-out of its reads, whole multiples of 16 lines
// for raw line-art blocks, and the background raster read once per side.
#include <cstring>
#include <new>
#include <vector>

#include "lld/driver/ScannerLLD.h"

namespace {

constexpr DWORD kTransferTimeout = 60000;
constexpr DWORD kLineMultiple = 16;

}  // namespace

DWORD CScannerLLD::Read(BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary) {
  m_dwTransferTimeout = kTransferTimeout;
  return CZELAVisionLLD::Read(pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
}

bool CScannerLLD::ReadImageBlock(BYTE* pbyBuffer, DWORD dwSize, DWORD* pdwCount, BYTE* pbyEndFlag, DWORD* pdwSense1,
                                 DWORD* pdwSense2, DWORD* pdwSense3, DWORD* pdwFailedCount, BYTE* pbySecondEndFlag) {
  const AvisionWindowDesc* desc = m_pSettings->GetWindowDescription();
  if (desc->CompressType == 0 && desc->IPCropMode == 0 && desc->ImageComp < 2) {
    const DWORD dwBytesPerLine = WindowBytesPerLine(*desc);
    const DWORD dwUnit = dwBytesPerLine * kLineMultiple;
    if (dwUnit != 0 && dwSize / dwUnit != 0) dwSize = dwSize / dwUnit * dwUnit;
  }
  return CZELAVisionLLD::ReadImageBlock(pbyBuffer, dwSize, pdwCount, pbyEndFlag, pdwSense1, pdwSense2, pdwSense3,
                                        pdwFailedCount, pbySecondEndFlag);
}

bool CScannerLLD::ReadBackgroundRaster(BYTE* pbyBuffer, DWORD dwSize) {
  const AvisionWindowDesc* desc = m_pSettings->GetWindowDescription();
  if ((desc->SetCapEx1 & kDuplexWindow) != 0) {
    const DWORD dwHalf = dwSize / 2;
    return CZELAVisionLLD::ReadBackgroundRaster(pbyBuffer, dwHalf) &&
           CZELAVisionLLD::ReadBackgroundRaster(pbyBuffer + dwHalf, dwHalf);
  }
  // A simplex window reads both rasters and keeps the one of its side.
  std::vector<BYTE> scratch(dwSize, 0);
  const bool bBack = (desc->SetCapEx1 & kBackOnlyWindow) != 0;
  const bool bFirst = CZELAVisionLLD::ReadBackgroundRaster(bBack ? scratch.data() : pbyBuffer, dwSize);
  const bool bSecond = CZELAVisionLLD::ReadBackgroundRaster(bBack ? pbyBuffer : scratch.data(), dwSize);
  return bFirst && bSecond;
}
