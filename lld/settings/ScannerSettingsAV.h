// The settings object of the scanner engine: window records, device data in the documents
// and the conversion of the current settings into windows and tables.
#pragma once

#include <string>

#include "lld/settings/ScannerSettingsBase.h"
#include "lld/transport/protocol/AvisionRecords.h"

class CScannerSettings_AV : public CZELScannerSettingsBase {
 public:
  CScannerSettings_AV();
  ~CScannerSettings_AV() override;

  bool HasDeviceData() override;
  bool ConvertXmlToSettings(const wchar_t* strCurrentSettings) override;
  void SetPowerSavingTime(WORD minutes) override;
  void SetPowerOffTime(WORD minutes) override;
  bool ApplyNvData() override;
  bool IsGamma16Bit() override;
  // Virtual operations added by this class, in slot order.
  virtual void AdjustOverScanWindow(AvisionWindowDesc& desc);
  virtual bool ConvertXmlToSettingsForSource(MSXML6StoreSTL& store, AvisionWindowDesc& desc, BYTE* pbyGamma,
                                             WORD* pMatrix, DWORD& ulTruncLenHead, DWORD& ulTruncLenTail);
  // Model changes of the inquiry copy, made by Init before the first conversion.
  virtual void AdjustInquiryData(AvisionInq& inq);

  bool Init(const AvisionInq& inq, const AvisionNVMData& nvm, const std::wstring& strTwainDsVersion,
            const std::wstring& strDriverVersion, CScannerSettingsOwner* pOwner);
  // The window record of the set in use; the caller may change it in place.
  AvisionWindowDesc* GetWindowDescription();
  std::wstring GetDefaultFirmwareVersion();

  DWORD m_byVendorSpecificLength = 24;  // low byte used
  WORD m_wHalftoneNum = 127;
  BYTE m_byJPEGQualityMax = 92;
  BYTE m_byJPEGQualityMin = 24;
  // Duplex, simplex, duplex JPEG, simplex JPEG.
  DWORD m_ulLineMultiple[4] = {1, 1, 1, 1};
  bool m_bCanUpdateFirmware = false;

 protected:
  // The JPEG quality for a CompressionRatio, within the object's quality limits.
  BYTE JPEGQualityFor(int ratio) const;

  AvisionWindowDesc m_WindowDesc[2] = {};
  std::wstring m_strDefaultFirmwareVersion;

 private:
  // The steps of ConvertXmlToSettingsForSource, in their order, over what the steps share
  // (SourceConversion.h). A failing step has logged why.
  struct SourceConversion;
  bool ConvertSourceType(SourceConversion& c);
  bool ConvertOperatingMode(SourceConversion& c);
  bool ConvertDoubleFeedSensor(SourceConversion& c);
  void ConvertDocumentSourceOptions(SourceConversion& c);
  bool ConvertImageSources(SourceConversion& c);
  void ConvertImageSourceOptions(SourceConversion& c);
  bool ConvertStream(SourceConversion& c);
  bool ConvertResolutionAndFilters(SourceConversion& c);
  bool ConvertFrame(SourceConversion& c);
  bool ConvertGammaTablesAndMatrix(SourceConversion& c);
  bool ConvertJPEG(SourceConversion& c);
  void ConvertLengthDetection(SourceConversion& c);
  bool ConvertImageQuality(SourceConversion& c);
  bool ConvertFilters(SourceConversion& c);
  void ConvertPixelsAndLines(SourceConversion& c);
  void ConvertToneCurve(SourceConversion& c);
  bool ConvertLineArtBitDepthReduction(SourceConversion& c);
  // Moves the store to the node at an absolute path, which the steps then read below.
  bool MoveConversionTo(SourceConversion& c, const std::wstring& absolute);
  // Logs a conversion failure's text; false.
  bool ConversionFails(const wchar_t* text);
};

// The tone curve: input byte, brightness, contrast (128 neutral) and gamma.
int ToneCurveValue(BYTE a, BYTE b, BYTE c, double g);
