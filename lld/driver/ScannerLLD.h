// The device object of this model: its constants, the renamed pad counter and the display texts.
#pragma once

#include "lld/driver/ZELAVisionLLD.h"

class CScannerLLD : public CZELAVisionLLD {
 public:
  explicit CScannerLLD(const std::wstring& strDevicePath);
  ~CScannerLLD() override;

  DWORD OpenScanner() override;
  DWORD Read(BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary) override;
  bool ReadBackgroundRaster(BYTE* pbyBuffer, DWORD dwSize) override;
  bool ReadImageBlock(BYTE* pbyBuffer, DWORD dwSize, DWORD* pdwCount, BYTE* pbyEndFlag, DWORD* pdwSense1,
                      DWORD* pdwSense2, DWORD* pdwSense3, DWORD* pdwFailedCount, BYTE* pbySecondEndFlag) override;
  DWORD GetScannerInfoString(BSTR* pstrOut) override;
  DWORD SendLCDStringInfoHeaderNew(const wchar_t* strLocale, DWORD dwLangId) override;
  DWORD SendLCDSpecifyStringDataNew(const BYTE* pIn, size_t stSizeIn, const wchar_t* strIn) override;

 private:
  bool SendLcdRecord(WORD id, const std::wstring& text);
};

// The line pairs of a profile-text upload: TAB TAB first row TAB second row, the last pair
// followed by TAB TAB; text before the first TAB TAB is ignored; at most nine pairs, parsing
// stops at the first pair that is not complete.
std::vector<std::pair<std::wstring, std::wstring>> ParseLcdLinePairs(const std::wstring& text);
