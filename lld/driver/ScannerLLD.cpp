/*
 * Fits the shared driver to one scanner model by setting values and wrapping calls of the base
 * class. The constructor overrides the defaults after the base constructor has run;
 * GetScannerCfg() later copies the line multiples into the settings. OpenScanner() and
 * GetScannerInfoString() call the base first and change its result only on success, so a failed
 * call hands back the base's error untouched.
 */
#include "lld/driver/ScannerLLD.h"

#include "common/trace/FuncTrace.h"
#include "lld/driver/InfoDocument.h"
#include "lld/settings/ScannerSettings.h"
#include "lld/settings/SettingsGlobals.h"
#include "platform/usb/ModelUsbIds.h"

CScannerLLD::CScannerLLD(const std::wstring& strDevicePath) : CZELAVisionLLD(strDevicePath) {
  SetLogDisplayName(L"ZEL LMN45 LLD");
  m_strObjectPrefix = L"Global\\LMN45LLD_";
  m_dwDeviceTimeout = 10000;
  m_dwReleaseTimeout = 60000;
  m_dwSetDeviceTimeout = 10000;
  m_bUseNewProtocol = true;
  m_bUseLongSense = false;
  m_strOldLLDSyncName = L"AVDrv2006ACCESS";
  m_dwMaxBlockColor = 0x40000;
  m_dwMaxBlockOther = 0x20000;
  m_Job.m_bCheckLastBlock = true;
  m_ulLineMultiple[0] = 16;
  m_ulLineMultiple[1] = 16;
  m_ulLineMultiple[2] = 1;
  m_ulLineMultiple[3] = 1;
  m_uSupportedSettingsID = 110;
  m_uMetaDataID = 120;
  m_uMasterFirmwareID = 129;
  m_uSlaveFirmwareID = 0;

  // The settings object of the base is freed and replaced by one of this model's own type, so a
  // pointer to the old one must not be kept across this point.
  delete m_pSettings;
  CScannerSettings* settings = new CScannerSettings();
  settings->m_strProductName = L"Kestrelon Lumerin N45";
  settings->m_strVendorName = L"Kestrelon Incorporated";
  settings->m_strModelCode = L"LMN45";
  settings->m_ulProductID = LMN45_USB_PRODUCT_ID;
  settings->m_ulVendorID = LMN45_USB_VENDOR_ID;
  settings->m_ulOverScanHead = 200;
  settings->m_byVendorSpecificLength = 29;
  settings->m_wHalftoneNum = 127;
  settings->m_byJPEGQualityMax = 87;
  settings->m_byJPEGQualityMin = 24;
  settings->m_uSupportedSettingsID = 110;
  settings->m_uMetaDataID = 120;
  m_pSettings = settings;
}

CScannerLLD::~CScannerLLD() = default;

DWORD CScannerLLD::OpenScanner() {
  const DWORD dwResult = CZELAVisionLLD::OpenScanner();
  if (dwResult == LLD_ERR_OK) {
    // Written after the base call, because GetScannerCfg() refills g_AvisionInq from the device
    // during an exclusive open and would overwrite both values.
    g_AvisionInq.ASICShadingTableType = LMN45_ASIC_SHADING_TABLE_TYPE;
    g_AvisionInq.ExtWord165 = LMN45_OVERSCAN_WIDTH_LIMIT;
  }
  return dwResult;
}

DWORD CScannerLLD::GetScannerInfoString(BSTR* pstrOut) {
  const DWORD dwResult = CZELAVisionLLD::GetScannerInfoString(pstrOut);
  if (dwResult != LLD_ERR_OK || *pstrOut == nullptr) return dwResult;
  const std::wstring renamed = RenamePadScanCount(*pstrOut);
  SysFreeString(*pstrOut);
  *pstrOut = SysAllocString(renamed.c_str());
  return LLD_ERR_OK;
}
