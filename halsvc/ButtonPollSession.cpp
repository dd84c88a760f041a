// Session, power and device events as a scanner object sees them: a client scanner passes them
// to its driver; the own scanner starts and stops its button worker.
#include "halsvc/ZELHALScannerBase.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"

namespace lmn45::halsvc {

HRESULT CZELHALScannerBase::SessionStateChanged(DWORD eventCode) {
  if (m_bOwn) {
    // The own scanner opens the device for its worker and closes it again; the worker itself
    // (button polling) is not started here.
    switch (eventCode) {
      case 0x8000:
      case 0x4006:
      case 0x4012:
        Connect();
        break;
      case 0:
      case 0x4004:
      case 0x8004:
        Disconnect();
        break;
      default:
        break;
    }
    return S_OK;
  }
  if (!HasDriver()) return S_OK;
  EnterCriticalSection(&m_csScanner);
  HRESULT hr = S_OK;
  if (m_hDevice != 0) {
    DWORD code = eventCode;
    std::wstring result;
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
    if (!CallDriver(handle, ZELLLD_CC_SESSION_STATE_CHANGED, nullptr, reinterpret_cast<BYTE*>(&code), sizeof(code),
                    nullptr, nullptr, &result)) {
      LOG_ERROR(L"ccSessionStateChanged Failed: \"%s\"", result.c_str());
      hr = ZELHAL_RESULT_LLD_FAILED;
    }
  }
  LeaveCriticalSection(&m_csScanner);
  return hr;
}

}  // namespace lmn45::halsvc
