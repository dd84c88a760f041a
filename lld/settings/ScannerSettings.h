// The settings object of this model: the Avision engine with the model's inquiry values and
// its limits on 300-dpi JPEG pages and on fragile-paper handling.
#pragma once

#include "lld/settings/ScannerSettingsAV.h"

// The model's inquiry values: 8-bit gamma layout and the overscan width limit (1/300 inch).
constexpr BYTE LMN45_ASIC_SHADING_TABLE_TYPE = 0x80;
constexpr WORD LMN45_OVERSCAN_WIDTH_LIMIT = 2650;

class CScannerSettings : public CScannerSettings_AV {
 public:
  CScannerSettings();
  ~CScannerSettings() override;

  bool ConvertXmlToSettingsForSource(MSXML6StoreSTL& store, AvisionWindowDesc& desc, BYTE* pbyGamma, WORD* pMatrix,
                                     DWORD& ulTruncLenHead, DWORD& ulTruncLenTail) override;
  void AdjustInquiryData(AvisionInq& inq) override;
};
