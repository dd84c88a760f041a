// The device object of this model: its constants, the renamed pad counter and the display texts.
#pragma once

#include "lld/driver/ZELAVisionLLD.h"

class CScannerLLD : public CZELAVisionLLD {
 public:
  explicit CScannerLLD(const std::wstring& strDevicePath);
  ~CScannerLLD() override;

  DWORD OpenScanner() override;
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
