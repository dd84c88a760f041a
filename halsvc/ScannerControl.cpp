// The HAL control dispatch of a scanner object.
#include "halsvc/ControlCodes.h"
#include "halsvc/ZELHALScannerBase.h"
#include "interfaces/ZelResults.h"
#include "platform/session/Session.h"

namespace lmn45::halsvc {

HRESULT CZELHALScannerBase::raw_Control(LONG lCC, BSTR, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) {
  if (!pstrXMLOut || !pvBufIn || !pvBufOut) return E_FAIL;
  switch (lCC & 0xFF) {
    case ZELHAL_CC_OPEN: {
      if (!HasDriver()) return E_FAIL;
      if (ReadInProgressMark::IsSet()) return ZELHAL_RESULT_BUSY;
      EnterCriticalSection(&m_csScanner);
      bool open = m_bOpen || OpenDevice();
      LeaveCriticalSection(&m_csScanner);
      return open ? S_OK : ZELHAL_RESULT_LLD_FAILED;
    }
    case ZELHAL_CC_CLOSE:
      EnterCriticalSection(&m_csScanner);
      CloseDevice(false);
      LeaveCriticalSection(&m_csScanner);
      return S_OK;
    case ZELHAL_CC_SET_PROCESS_ID: {
      if (pvBufIn->vt != VT_UI4 && pvBufIn->vt != VT_I4) return E_INVALIDARG;
      EnterCriticalSection(&m_csScanner);
      m_dwOwnerProcessId = pvBufIn->ulVal;
      m_dwConsoleSessionId = WTSGetActiveConsoleSessionId();
      LeaveCriticalSection(&m_csScanner);
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

}  // namespace lmn45::halsvc
