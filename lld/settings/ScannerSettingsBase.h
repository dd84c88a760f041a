// The settings object of one open scanner: the supported-settings document, the current
// document derived from it, and per document source what the current settings turn into for
// the scanner engine (window record, gamma tables, colour matrix, truncation lengths, ID).
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "common/xml/XmlStore.h"
#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

class CScannerSettingsOwner;

// The resource ids of the model's documents.
constexpr UINT IDR_XML_SUPPORTED_SETTINGS = 110;
constexpr UINT IDR_XML_METADATA = 120;

// Bytes of one gamma table and of the three tables of a source.
constexpr size_t GAMMA_TABLE_SIZE = 512;
constexpr size_t GAMMA_BUFFER_SIZE = 3 * GAMMA_TABLE_SIZE;

class CZELScannerSettingsBase : public CLogClient {
 public:
  CZELScannerSettingsBase();
  ~CZELScannerSettingsBase() override;
  CZELScannerSettingsBase(const CZELScannerSettingsBase&) = delete;
  CZELScannerSettingsBase& operator=(const CZELScannerSettingsBase&) = delete;

  // Virtual operations, in slot order.
  virtual bool HasDeviceData() = 0;
  virtual bool ConvertXmlToSettings(const wchar_t* strCurrentSettings) = 0;
  virtual bool ApplyNetworkData(MSXML6StoreSTL& newSettings);
  virtual void SetPowerSavingTime(WORD minutes) = 0;
  virtual void SetPowerOffTime(WORD minutes) = 0;
  virtual bool ApplyNvData() = 0;
  virtual bool IsGamma16Bit();

  // A new BSTR with the supported document (the caller frees it); null without device data.
  BSTR GetSupported();
  bool UpdateCurrent();
  // Result: 0, LLD_ERR_SETTINGS_ADJUSTED, LLD_ERR_INVALID_XML, LLD_ERR_INVALID_XML_VALUE or
  // LLD_ERR_UNEXPECTED. Anything but 0 and 0x800C leaves the object and the process-wide
  // power timers as they were.
  DWORD SetCurrent(const wchar_t* strSettings);
  bool Reset();
  // Prunes every List and Enum below the store's context to its current, set or setup
  // children; *pbRemoved tells whether anything was removed.
  bool RemoveNonCurrentItems(MSXML6StoreSTL& store, bool* pbRemoved = nullptr);

  void GetGammaTable(BYTE** ppRed, BYTE** ppGreen, BYTE** ppBlue, WORD* pwSize);
  void GetMartix(WORD matrix[9]);
  std::wstring GetDocumentSourceID();

  bool ParseGamma(const wchar_t* text, BYTE* pbyData);
  bool ParseMatrix(const wchar_t* text, WORD* pMatrix);

  // The disable bits of the model's DisableButtons registry value (masked with 0xC000).
  DWORD GetDocumentSourceDisableBits();
  // Removes every element that carries a ModuleID attribute; the context is kept.
  bool RemoveModuleNodes(MSXML6StoreSTL& store);
  // The node path of the store's context. False when a level's ID or DependsOnValue holds a
  // double quotation mark, which no path predicate can carry.
  bool GetNodeXPath(MSXML6StoreSTL& store, std::wstring& path);

  // Model constants, written by the driver.
  std::wstring m_strDriverVersion = L"X, X, X, X";
  std::wstring m_strTwainDsVersion = L"X, X, X, X";
  std::wstring m_strProductName;
  std::wstring m_strVendorName;
  std::wstring m_strModelCode;
  DWORD m_ulProductID = 0;
  DWORD m_ulVendorID = 0;
  DWORD m_ulOverScanWidth = 500;  // mils
  DWORD m_ulOverScanHead = 400;   // 1/600 inch
  DWORD m_ulOverScanTail = 200;   // 1/600 inch
  UINT m_uSupportedSettingsID = IDR_XML_SUPPORTED_SETTINGS;
  UINT m_uMetaDataID = IDR_XML_METADATA;

  // The current-settings document; null until the first UpdateCurrent.
  BSTR m_bstrCurrent = nullptr;
  // Names the text of m_bstrCurrent: a new number, unique in the process, each time the text is
  // made anew, so that what is read from it can be kept while the number stays; 0 before that.
  ULONGLONG m_ullCurrentStamp = 0;

  bool m_bADFAndFlatbed = false;
  bool m_bHasAlternateSource = false;
  bool m_bUseAlternateSource = false;
  // Head and tail truncation lengths per set (1/600 inch).
  DWORD m_ulTruncLenHead[2] = {0, 0};
  DWORD m_ulTruncLenTail[2] = {0, 0};

 protected:
  // Index of the set in use: 0 main, 1 alternate.
  int SetInUse() const { return m_bUseAlternateSource ? 1 : 0; }
  // Drops a document source named by the DisableButtons bits (Reset step 3).
  bool RemoveDisabledDocumentSource();
  // Computes m_bADFAndFlatbed; false when the document has no document source.
  bool ComputeADFAndFlatbed();
  // The pruned text of the supported document (the current view).
  bool MakeCurrentView(std::wstring& out);

  MSXML6StoreBSTR m_Supported;
  BYTE m_byGamma[2][GAMMA_BUFFER_SIZE] = {};
  WORD m_wMatrix[2][9] = {};
  std::wstring m_strDocumentSourceID[2];
  bool m_bNetworkSettings = false;
  // The driver object that owns this settings object (set by Init; not owned).
  CScannerSettingsOwner* m_pOwnerLLD = nullptr;

 private:
  bool RemoveNonCurrentWalk(MSXML6StoreSTL& store, bool& removed);
};
