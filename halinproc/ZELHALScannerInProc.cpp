/*
 * Passes HAL calls on to a service object in another process, after checking arguments and state
 * on this side. A client first sends the open control code, whose XML names the service class;
 * this binds one service object, which is kept until destruction. It then locks the scanner, reads
 * and unlocks, and a read is refused unless a lock call came before it. The image-source and
 * memory-manager methods use the same path through a helper that sends a control code and discards
 * the XML output.
 */
#include "halinproc/ZELHALScannerInProc.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "common/trace/FuncTrace.h"
#include "common/xml/XmlStore.h"
#include "halinproc/InProcIds.h"
#include "platform/module/Module.h"
#include "platform/thread/Thread.h"
#include "servers/rastermm/RasterMM.h"

namespace {

// A null BSTR counts as an empty string, but the trace formats and the XML parser are given a real
// pointer.
const wchar_t* TextOrEmpty(BSTR text) { return text ? text : L""; }

// 31 blanks: what stands between two tags of the HALIDList document.
const std::wstring kTagGap(31, L' ');

}  // namespace

CZELHALScannerInProc::CZELHALScannerInProc() : CLogClient(LOGNAME_HAL_SCANNER_INPROC) {
  InitializeCriticalSection(&m_csLock);
  m_strModelCode = INPROC_SHORT_NAME;
  // The index matters: HALIDList writes it as the ID of the entry.
  for (int i = 0; i < 10; ++i) m_strHALCLSIDs[i] = CLSID_ZELHALLMN45_TEXTS[i];
  m_strOwnFileName = L"lmn45halinproc.dll";
  m_strPluginFileName = L"lmn45cfgui.dll";
  LOG_INFO(L"CZELHALScannerInProc constructed");
}

CZELHALScannerInProc::~CZELHALScannerInProc() {
  LOG_INFO(L"CZELHALScannerInProc destroyed");
  if (m_pHAL) m_pHAL->Release();
  if (m_pMetaBuffer) m_pMetaBuffer->Release();
  if (m_pCancelCheck) m_pCancelCheck->Release();
  DeleteCriticalSection(&m_csLock);
}

// Lists the service classes with IDs 0 to 9, with a gap before each entry and before the closing
// tag. The texts are in the braced form that CLSIDFromString takes, so a client can send one back
// with the open code.
std::wstring CZELHALScannerInProc::HALIDList() const {
  std::wstring list = L"<HALIDList ScannerModel=\"" + m_strModelCode + L"\">";
  for (int i = 0; i < 10; ++i)
    list += kTagGap + L"<HALGUID ID=\"" + std::to_wstring(i) + L"\">" + m_strHALCLSIDs[i] + L"</HALGUID>";
  return list + kTagGap + L"</HALIDList>";
}

HRESULT CZELHALScannerInProc::raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                                          VARIANT* pvBufOut) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"raw_Control");
    FUNC_TRACE_RESULT(SetReturnHResult, hr,
                      L"lCC = 0x%08X, strXMLIn = \"%s\", strXMLOut = 0x%08X, pvBufIn = 0x%08X, pvBufOut = 0x%08X", lCC,
                      TextOrEmpty(strXMLIn), TraceAddress(pstrXMLOut), TraceAddress(pvBufIn), TraceAddress(pvBufOut));
    // All three pointers are required, even for codes that use none of them; only strXMLIn may be
    // null. This is why SendHALControlTraced passes empty VARIANTs.
    if (!pstrXMLOut || !pvBufIn || !pvBufOut) {
      LOG_ERROR(L"NULL argument error");
      return hr = E_FAIL;
    }
    // Unsigned, so that the shift by 24 below cannot drag a sign bit into the flags.
    DWORD word = static_cast<DWORD>(lCC);
    if (word & ZELHAL_CC_EXTENDED) {
      // Tested before the binding, so a local extended code gets E_NOTIMPL with or without a
      // service. Other extended codes get E_FAIL when no service is bound, while standard ones get
      // E_NOTIMPL.
      if (word & ZELHAL_CC_EXTENDED_LOCAL) return hr = E_NOTIMPL;
      if (!m_pHAL) {
        LOG_ERROR(L"No HAL Service opened");
        return hr = E_FAIL;
      }
      return hr = ForwardControl(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    }
    // The low byte is the code, the next 16 bits the value and the top byte the flags: 0x00123405
    // is code 0x05, value 0x1234, flags 0x00.
    LOG_DATA_INFO(L"STANDARD CONTROL CODE: CC = 0x%02X, Flags = 0x%02X, Value = 0x%04X", word & 0xFFu, word >> 24,
                  (word >> 8) & 0xFFFFu);
    LONG code = static_cast<LONG>(word & 0xFFu);
    // Answered without a service, because a client needs this list to choose the class it opens.
    if (code == ZELHAL_CC_GET_SCANNERS) {
      *pstrXMLOut = SysAllocString(HALIDList().c_str());
      return hr = *pstrXMLOut ? S_OK : E_OUTOFMEMORY;
    }
    // Has to come before the m_pHAL test below, since this is the call that sets m_pHAL.
    if (code == ZELHAL_CC_OPEN) return hr = OpenHALService(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    // The process ID code is refused because SetProcessId sends it itself while binding. Code 38
    // is the highest that can be forwarded; 39 to 255 are refused.
    if (code == ZELHAL_CC_SET_PROCESS_ID || code >= 39 || !m_pHAL) return hr = E_NOTIMPL;
    return hr = ForwardControl(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Needs m_pHAL to be set: raw_Control tests it before both of its calls, and OpenHALService binds
// it first.
HRESULT CZELHALScannerInProc::ForwardControl(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                                             VARIANT* pvBufOut) {
  HRESULT hr = m_pHAL->raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
  if (FAILED(hr)) LOG_ERROR(L"CZELHALScannerInProc::raw_Control HAL Service threw exception 0x%08X on Control", hr);
  return hr;
}

// Reads the CLSID from the XML, binds the service if none is bound yet, then forwards the open
// code so that the service handles it too. Later opens skip the creation and go to the service
// already bound, but their XML must still hold a valid CLSID.
HRESULT CZELHALScannerInProc::OpenHALService(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                                             VARIANT* pvBufOut) {
  std::unique_ptr<MSXML6StoreSTL> store(new (std::nothrow) MSXML6StoreSTL);
  if (!store) {
    LOG_ERROR(L"Couldn't create an IXMLObj");
    return E_FAIL;
  }
  store->ParseXML(TextOrEmpty(strXMLIn));
  if (!store->SeekRootNode()) {
    LOG_ERROR(L"Couldn't seek to XML root");
    return E_FAIL;
  }
  std::wstring clsidText;
  CLSID clsid{};
  if (!store->GetText(clsidText) || FAILED(CLSIDFromString(clsidText.c_str(), &clsid))) {
    LOG_ERROR(L"Couldn't parse a CLSID from XML");
    return E_FAIL;
  }
  if (!m_pHAL) {
    IZELHAL* hal = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IZELHAL, reinterpret_cast<void**>(&hal));
    if (FAILED(hr)) {
      LOG_ERROR(L"Couldn't CoCreate a \"%s\"", clsidText.c_str());
      return hr;
    }
    hr = SetProcessId(hal);
    if (hr != S_OK) {
      // A service object that does not know this client is of no use: stay unbound, so that
      // the next code 14 binds afresh.
      LOG_ERROR(L"Couldn't CoCreate a \"%s\"", clsidText.c_str());
      hal->Release();
      return hr;
    }
    // Takes over the reference from CoCreateInstance, which the destructor releases. Set only now,
    // so that other methods never see a service that has not accepted the process ID.
    m_pHAL = hal;
  }
  LOG_INFO(L"HAL Service Opened - \"%s\"", clsidText.c_str());
  return ForwardControl(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
}

// Calls the candidate directly: m_pHAL is not set yet, and raw_Control would refuse this code.
HRESULT CZELHALScannerInProc::SetProcessId(IZELHAL* hal) {
  BSTR out = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  in.vt = VT_UI4;
  in.ulVal = GetCurrentProcessId();
  HRESULT hr = hal->raw_Control(ZELHAL_CC_SET_PROCESS_ID, nullptr, &out, &in, &result);
  SysFreeString(out);
  // The input VARIANT needs no clearing, as a VT_UI4 owns no memory.
  VariantClear(&result);
  return hr;
}

HRESULT CZELHALScannerInProc::raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) {
  try {
    LOG_INFO(L"LockScanner Entered");
    LOG_DATA_INFO(L"LockScanner Params: PID = 0x%08X, DWORD dwTimeout = %d", lPID, dwTimeout);
    if (lPID == 0 || !lpStatus) return E_INVALIDARG;
    if (!m_pHAL) return E_NOTIMPL;
    HRESULT hr;
    // Locking and unlocking share this section across the service call, so an unlock from another
    // thread waits until a running lock call has returned.
    EnterCriticalSection(&m_csLock);
    *lpStatus = 0;
    m_bLocked = true;
    hr = m_pHAL->raw_LockScanner(lPID, lpStatus, dwTimeout);
    LeaveCriticalSection(&m_csLock);
    if (FAILED(hr))
      LOG_ERROR(L"CZELHALScannerInProc::raw_LockScanner HAL Service threw exception 0x%08X on LockScanner", hr);
    LOG_INFO(L"LockScanner Exit. [0x%08X]", *lpStatus);
    return hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::raw_UnlockScanner(LONG* lpStatus) {
  try {
    LOG_INFO(L"UnlockScanner Entered");
    if (!lpStatus) return E_INVALIDARG;
    if (!m_bLocked) return E_FAIL;
    if (!m_pHAL) return E_NOTIMPL;
    EnterCriticalSection(&m_csLock);
    *lpStatus = 0;
    HRESULT hr = m_pHAL->raw_UnlockScanner(lpStatus);
    // Cleared only on success: after a failed unlock, reads are still let through and the unlock
    // can be tried again.
    if (SUCCEEDED(hr)) m_bLocked = false;
    LeaveCriticalSection(&m_csLock);
    if (FAILED(hr))
      LOG_ERROR(L"CZELHALScannerInProc::raw_UnlockScanner HAL Service threw exception 0x%08X on UnlockScanner", hr);
    LOG_INFO(L"UnlockScanner Exit. [0x%08X]", *lpStatus);
    return hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"raw_Read");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"strMMRasterName = %s, strMMMetaData = %s, lSessionBoundary = 0x%08X",
                      TextOrEmpty(strMMRasterName), TextOrEmpty(strMMMetaData), lSessionBoundary);
    // The order decides the error: a boundary of 7 without a lock gives ZELHAL_E_NOT_LOCKED, not
    // the boundary error. Boundaries 1 to 6 pass; Produce sends 3.
    if (!m_bLocked) return hr = ZELHAL_E_NOT_LOCKED;
    if (lSessionBoundary < 1 || lSessionBoundary > 6) return hr = ZELHAL_E_BAD_SESSION_BOUNDARY;
    if (!m_pHAL) return hr = E_UNEXPECTED;
    // Only buffer names are passed. The service writes into the named buffers, and Produce picks
    // up the metadata from there afterwards.
    hr = m_pHAL->raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
    if (FAILED(hr)) LOG_ERROR(L"CZELHALScannerInProc::raw_Read HAL Service threw exception 0x%08X on Read", hr);
    return hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::raw_DLLPath(BSTR* strDLLPath) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"raw_DLLPath");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"strDLLPath = 0x%08X", TraceAddress(strDLLPath));
    if (!strDLLPath) return hr = E_FAIL;
    wchar_t path[1024] = {};
    // Looked up by name, because a null module would give the path of the host program.
    HMODULE module = GetModuleHandleW(m_strOwnFileName.c_str());
    // A cut path returns the buffer size, 1024, so 1023 characters is the longest accepted. A
    // module that is not found ends up as length 0 as well.
    DWORD length = module ? GetModuleFileNameW(module, path, 1024) : 0;
    // Without the module's path there is no plug-in path to give: a failure, not S_OK.
    if (length == 0 || length >= 1024) return hr = HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    std::wstring folder(path, length);
    size_t slash = folder.find_last_of(L'\\');
    folder.erase(slash == std::wstring::npos ? 0 : slash + 1);
    BSTR answer = SysAllocString((folder + m_strPluginFileName).c_str());
    if (!answer) return hr = E_OUTOFMEMORY;
    *strDLLPath = answer;
    return hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::SendHALControl(LONG lControlCode, BSTR strXMLIn) {
  try {
    // The inner function guards only the control call itself, so this catches what its tracing or
    // logging may throw.
    return SendHALControlTraced(lControlCode, strXMLIn);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::SendHALControlTraced(LONG lControlCode, BSTR strXMLIn) {
  HRESULT hr = S_OK;
  FUNC_TRACE(L"SendHALControl");
  FUNC_TRACE_RESULT(SetReturnHResult, hr,
                    L"lControlCode = [0x%08X], strXMLIn=%s, pstrXMLOut=[0x%08X], pvBufIn=[0x%08X], pvBufOut=[0x%08X]",
                    lControlCode, TextOrEmpty(strXMLIn), 0u, 0u, 0u);
  BSTR out = nullptr;
  DWORD outAddress = 0;
  FUNC_TRACE_PARAMS(L"*pstrXMLOut=[0x%08X]", &outAddress, TPT_DWORD);
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  try {
    hr = raw_Control(lControlCode, strXMLIn, &out, &in, &result);
    // Noted for the trace before out is freed and set to null below.
    outAddress = TraceAddress(out);
  } catch (const _com_error& error) {
    hr = error.Error();
    LOG_ERROR(L"SendHALControl Exception caught. Error = 0x%08X, Description: %s", hr, error.ErrorMessage());
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  // The callers have no parameter to receive this text, so it is logged and freed here rather than
  // leaked.
  if (out) {
    LOG_WARN(L"SendHALControl losing orphaned XML output: %s", out);
    SysFreeString(out);
    out = nullptr;
  }
  // Reached after an exception too, since the handlers above set hr instead of returning.
  VariantClear(&in);
  VariantClear(&result);
  return hr;
}
