// The control steps that every client's scanner object adds to the base dispatch: the LCD
// language that code 38 sets, the ready text that code 33 puts on the display, and code 34.
#include "halsvc/LcdLanguage.h"
#include "halsvc/LcdProfiles.h"
#include "halsvc/ScannerControlCalls.h"
#include "interfaces/ZelControlCodes.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"

namespace lmn45::halsvc {
namespace {

// The driver's mode of a sent text that it shows without storing it.
constexpr DWORD kLcdTextShow = 3;

}  // namespace

HRESULT CZELHALScanner::raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) {
  HRESULT hr = CZELHALScannerBase::raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
  if (hr != S_OK) return hr;
  if (lCC == ZELHAL_CC_SET_LCD_LANGUAGE) {
    if (pvBufIn->vt == VT_UI4 && pvBufIn->ulVal != 0) {
      m_dwLcdLanguage = pvBufIn->ulVal;
    } else if (strXMLIn) {
      m_dwLcdLanguage = LcdLanguageOfLocale(strXMLIn);
    }
    return hr;
  }
  const LONG code = lCC & 0xFF;
  if (code == ZELHAL_CC_DISABLE_BUTTON_THREAD && m_dwLcdLanguage != 0) {
    if (!HasDriver()) return E_FAIL;
    const std::wstring text = LcdReadyText(m_dwLcdLanguage);
    DWORD mode = kLcdTextShow;
    std::wstring result;
    BOOL ok = CallDriver(DeviceHandleOf(m_hDevice), ZELLLD_CC_SEND_LCD_STRINGS, text.c_str(),
                         reinterpret_cast<BYTE*>(&mode), sizeof(mode), nullptr, nullptr, &result);
    ClearLcdProfileText();
    if (!ok) {
      LOG_ERROR(L"ZELHAL_CC_DISABLE_BUTTON_THREAD Failed: \"%s\"", result.empty() ? L"NULL" : result.c_str());
      return ZELHAL_RESULT_LLD_FAILED;
    }
  } else if (code == ZELHAL_CC_ENABLE_BUTTON_THREAD) {
    m_dwLcdLanguage = 0;
  }
  return hr;
}

}  // namespace lmn45::halsvc
