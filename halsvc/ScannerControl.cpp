// The HAL control dispatch of a scanner object: the argument tests, the control word, the codes
// that map to one driver call, and the codes the service answers itself.
#include <cstring>

#include "common/trace/FuncTrace.h"
#include "halsvc/BindingDocument.h"
#include "halsvc/DriverCalls.h"
#include "halsvc/DriverResult.h"
#include "halsvc/ScannerControlCalls.h"
#include "interfaces/ZelControlCodes.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/session/Session.h"

namespace lmn45::halsvc {
namespace {

// What a driver-mapped code takes from the caller's VARIANTs.
enum class InputKind {
  None,
  Value,          // pvBufIn VT_UI4 (else E_FAIL): its 4 bytes
  OptionalValue,  // pvBufIn VT_UI4: its 4 bytes, else no input buffer
  Value64,        // pvBufIn VT_I8 (else E_FAIL): its 8 bytes
  ByteArray,      // pvBufIn a one-dimensional byte array (else E_FAIL): its data and count
};

// What it gives back.
enum class OutputKind {
  None,
  Xml,       // the driver's output string in pstrXMLOut
  Dword,     // a DWORD in pvBufOut's value field (output size 4); pvBufOut VT_I4 or VT_UI4, else E_INVALIDARG
  XmlDword,  // both
};

// One row describes a whole driver call: raw_Control reads which arguments to check, what to pass
// and where the results go. A code that fits these fields needs only a new row, no new case.
struct DriverMappedCode {
  LONG code;
  const wchar_t* label;  // the code's name in the log, or the name the log uses for it
  DWORD driverCode;
  bool passXmlIn;         // strXMLIn is the driver's input string
  InputKind input;
  OutputKind output;
  bool busyRule;          // /Result/ErrorCode 0x8008 makes the result 170
  bool failureToXmlOut;   // on failure the driver's result string goes to pstrXMLOut
};

// clang-format off
constexpr DriverMappedCode kDriverMappedCodes[] = {
    {ZELHAL_CC_GET_SCANNERS, L"ZELHAL_CC_GET_SCANNERS", ZELLLD_CC_GET_SCANNERS, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_STATUS, L"ZELHAL_CC_STATUS", ZELLLD_CC_STATUS, false, InputKind::None, OutputKind::Dword, false, false},
    {ZELHAL_CC_INFO, L"ZELHAL_CC_INFO", ZELLLD_CC_INFO, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_POLL_SENSOR, L"ZELHAL_CC_POLL_SENSOR", ZELLLD_CC_POLL_SENSOR, true, InputKind::None, OutputKind::Dword, false, true},
    {ZELHAL_CC_GET_SUPPORTED, L"ZELHAL_CC_GET_SUPPORTED", ZELLLD_CC_GET_SUPPORTED, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_GET_CURRENT, L"ZELHAL_CC_GET_CURRENT", ZELLLD_CC_GET_CURRENT, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_SET_CURRENT, L"ZELHAL_CC_SET_CURRENT", ZELLLD_CC_SET_CURRENT, true, InputKind::None, OutputKind::Xml, true, false},
    {ZELHAL_CC_RESET_SETTINGS, L"ZELHAL_CC_RESET_SETTINGS", ZELLLD_CC_RESET_SETTINGS, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_RESET_HARDWARE, L"ZELHAL_CC_RESET_SETTINGS", ZELLLD_CC_RESET_HARDWARE, false, InputKind::None, OutputKind::None, false, false},
    {ZELHAL_CC_CANCEL_OPERATION, L"ZELHAL_CC_CANCEL_OPERATION", ZELLLD_CC_CANCEL_OPERATION, false, InputKind::None, OutputKind::None, false, false},
    {ZELHAL_CC_GET_FIRMWARE_VERSION, L"ZELHAL_CC_GET_FIRMWARE_VERSION", ZELLLD_CC_GET_FIRMWARE_VERSION, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_WRITE_FIRMWARE, L"ZELHAL_CC_WRITE_FIRMWARE", ZELLLD_CC_WRITE_FIRMWARE, true, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_EXEC_CONTROL, L"ZELHAL_CC_CONTROL", ZELLLD_CC_EXEC_CONTROL, true, InputKind::Value, OutputKind::Xml, false, false},
    {ZELHAL_CC_RESET_SCANNER_COUNTER, L"ZELHAL_CC_RESET_SCANNER_COUNTER", ZELLLD_CC_RESET_SCANNER_COUNTER, true, InputKind::Value, OutputKind::Xml, false, false},
    {ZELHAL_CC_WRITE_DEFAULT_FIRMWARE, L"ZELHAL_CC_WRITE_FIRMWARE", ZELLLD_CC_WRITE_DEFAULT_FIRMWARE, false, InputKind::None, OutputKind::None, false, false},
    {ZELHAL_CC_START_CALIBRATION, L"ZELHAL_CC_START_CALIBRATION", ZELLLD_CC_START_CALIBRATION, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_GET_CALIBRATION_STATUS, L"ZELHAL_CC_GET_CALIBRATION_STATUS", ZELLLD_CC_GET_CALIBRATION_STATUS, false, InputKind::Value, OutputKind::XmlDword, false, false},
    {ZELHAL_CC_START_CLEANING, L"ZELHAL_CC_START_CLEANING", ZELLLD_CC_START_CLEANING, false, InputKind::None, OutputKind::Xml, false, false},
    {ZELHAL_CC_GET_CLEANING_STATUS, L"ZELHAL_CC_GET_CLEANING_STATUS", ZELLLD_CC_GET_CLEANING_STATUS, false, InputKind::Value, OutputKind::XmlDword, false, false},
    {ZELHAL_CC_LCD_SPLASH, L"ZELHAL_CC_LCD_SPLASH", ZELLLD_CC_LCD_SPLASH, false, InputKind::None, OutputKind::None, false, false},
    {ZELHAL_CC_SET_LCD_COLORS, L"ZELHAL_CC_SET_LCD_COLORS", ZELLLD_CC_SET_LCD_COLORS, false, InputKind::Value64, OutputKind::None, false, false},
    {ZELHAL_CC_WRITE_TO_LCD, L"ZELHAL_CC_WRITE_TO_LCD", ZELLLD_CC_WRITE_TO_LCD, false, InputKind::ByteArray, OutputKind::None, false, false},
    {ZELHAL_CC_POLL_BUTTON, L"ZELHAL_CC_POLL_BUTTON", ZELLLD_CC_POLL_BUTTON, true, InputKind::None, OutputKind::Dword, false, false},
    {ZELHAL_CC_POLL_BUTTONS, L"ZELHAL_CC_POLL_BUTTONS", ZELLLD_CC_POLL_BUTTONS, false, InputKind::OptionalValue, OutputKind::Xml, false, false},
    {ZELHAL_CC_SET_PAGE_COUNTER, L"ZELHAL_CC_CONTROL", ZELLLD_CC_SET_PAGE_COUNTER, false, InputKind::Value, OutputKind::None, false, false},
    {ZELHAL_CC_SET_LCD_LANGUAGE, L"ZELHAL_CC_CONTROL", ZELLLD_CC_SET_LCD_LANGUAGE, true, InputKind::None, OutputKind::None, false, false},
};
// clang-format on

// VT_I4 and VT_UI4 carry the DWORD outputs (Dword, XmlDword); the type stays as the caller set it.
bool HoldsDword(const VARIANT& v) { return v.vt == VT_I4 || v.vt == VT_UI4; }

// The caller must have passed HoldsDword first, since any type but VT_I4 is written as unsigned.
// The bits are kept: 0xFFFFFFFF reads as -1 from a VT_I4.
void StoreDword(VARIANT* v, DWORD value) {
  if (v->vt == VT_I4) {
    v->lVal = static_cast<LONG>(value);
  } else {
    v->ulVal = value;
  }
}

// Null means that the code has no driver call, which raw_Control answers with S_OK.
const DriverMappedCode* DriverMappedCodeOf(LONG code) {
  for (const DriverMappedCode& entry : kDriverMappedCodes)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace

// On success data points into the caller's array, not at a copy, so the VARIANT must outlive its
// use. An array without elements passes with count 0; on false the outputs are untouched.
bool ByteArrayArgument(const VARIANT* v, BYTE** data, size_t* count) {
  // The type must match exactly, so an array passed by reference (VT_BYREF) is refused.
  if (v->vt != (VT_ARRAY | VT_UI1) || !v->parray) return false;
  SAFEARRAY* array = v->parray;
  if (array->cDims != 1 || array->cbElements != 1 || array->rgsabound[0].lLbound != 0) return false;
  *data = static_cast<BYTE*>(array->pvData);
  *count = array->rgsabound[0].cElements;
  return true;
}

// Wraps the driver's entry point and settles who owns its two strings. The result text is copied
// and freed here; the output string goes to the caller, even when the call fails, or is freed if
// strOut is null.
BOOL CallLLDControl(LLDControlFunction control, void* handle, DWORD code, const wchar_t* strIn, BSTR* strOut,
                    BYTE* in, size_t inSize, BYTE* out, size_t* outSize, std::wstring* result) {
  // Cleared before anything else, so no caller reads the text of an earlier call when the driver
  // is missing.
  if (result) result->clear();
  // strOut is not written on this path, so callers must initialise their pointer.
  if (!control) return FALSE;
  BSTR driverOut = nullptr, driverResult = nullptr;
  BOOL ok = control(handle, code, strIn, &driverOut, in, inSize, out, outSize, &driverResult);
  if (result && driverResult) result->assign(driverResult, SysStringLen(driverResult));
  if (strOut) {
    *strOut = driverOut;
  } else {
    SysFreeString(driverOut);
  }
  SysFreeString(driverResult);
  return ok;
}

// Handles a control word in two stages: the switch takes the codes the service answers itself, and
// the rest are looked up in kDriverMappedCodes and become one driver call. The returns go through
// hr because that is the variable handed to the trace above them. Argument checks come before the
// call, and outputs are written after it succeeds, apart from the closed-scanner status and the
// failure text of rows that ask for it.
HRESULT CZELHALScannerBase::raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                                        VARIANT* pvBufOut) {
  HRESULT hr = E_FAIL;
  FUNC_TRACE(L"raw_Control");
  FUNC_TRACE_RESULT(SetReturnHResult, hr,
                    L"lCC = 0x%08X, strXMLIn = \"%s\", pstrXMLOut = 0x%p, pvBufIn = 0x%p, pvBufOut = 0x%p",
                    static_cast<DWORD>(lCC), strXMLIn ? strXMLIn : L"NULL", pstrXMLOut, pvBufIn, pvBufOut);
  if (!pstrXMLOut || !pvBufIn || !pvBufOut) return hr = E_FAIL;
  const DWORD word = static_cast<DWORD>(lCC);
  // Tested on the whole word, before the low byte is taken as a code.
  if (word & ZELHAL_CC_EXTENDED) return hr = E_NOTIMPL;
  LOG_INFO(L"STANDARD CONTROL CODE: CC: 0x%02X, Flags: 0x%02X, Value: 0x%04X", word & 0xFFu, word >> 24,
           (word >> 8) & 0xFFFFu);
  // Only the low byte selects the action; flags and value are just logged. For example, 0x00012305
  // gives code 0x05, value 0x0123 and flags 0x00.
  const LONG code = static_cast<LONG>(word & 0xFFu);
  switch (code) {
    case ZELHAL_CC_OPEN:
      return hr = ControlOpen(strXMLIn);
    case ZELHAL_CC_CLOSE:
      return hr = ControlClose();
    case ZELHAL_CC_ALLOCATE_RBLOCKS:
      return hr = ControlAllocateRasterBlocks(strXMLIn, pstrXMLOut);
    case ZELHAL_CC_RELEASE_RBLOCKS:
      // Assigning null releases this object's reference. Releasing when nothing is allocated is
      // also a success.
      m_pRasterBlocks = nullptr;
      return hr = S_OK;
    case ZELHAL_CC_ALLOCATEVBUFF:
      return hr = ControlAllocateSharedBuffer(strXMLIn);
    case ZELHAL_CC_RELEASEVBUFF:
      return hr = ControlReleaseSharedBuffer(strXMLIn);
    case ZELHAL_CC_PASS_THROUGH:
      return hr = ControlPassThrough(strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
    case ZELHAL_CC_DISABLE_BUTTON_THREAD:
      // ulVal is meaningful only for VT_UI4; with another type the union would yield an unrelated
      // number as the process id.
      if (pvBufIn->vt != VT_UI4) {
        LOG_ERROR(L"ZELHAL_CC_DISABLE_BUTTON_THREAD Failed: incorrect type for Process Id");
        return hr = E_FAIL;
      }
      // Without a parent there is nothing to switch, and the client still gets S_OK.
      if (m_pParent) m_pParent->DisableButtonPolling(this, pvBufIn->ulVal);
      return hr = S_OK;
    case ZELHAL_CC_ENABLE_BUTTON_THREAD:
      if (m_pParent) m_pParent->EnableButtonPolling(this);
      return hr = S_OK;
    case ZELHAL_CC_SET_PROCESS_ID:
      if (pvBufIn->vt != VT_UI4) {
        LOG_ERROR(L"ZELHAL_CC_SET_PROCESS_ID Failed: incorrect type for Process Id");
        return hr = E_FAIL;
      }
      // Both fields change under one lock, so a reader that takes it sees a process id together
      // with the session recorded for it.
      EnterCriticalSection(&m_csScanner);
      m_dwOwnerProcessId = pvBufIn->ulVal;
      m_dwConsoleSessionId = WTSGetActiveConsoleSessionId();
      LeaveCriticalSection(&m_csScanner);
      return hr = S_OK;
    case ZELHAL_CC_EXTRACT_HELP:
      return hr = ControlExtractHelp(strXMLIn);
    default:
      break;
  }
  const DriverMappedCode* entry = DriverMappedCodeOf(code);
  if (!entry) return hr = S_OK;  // 1, 2 and 39-255: nothing to do
  // Tested after the lookup, so codes without a table row succeed even when no driver is loaded.
  if (!HasDriver()) return hr = E_FAIL;

  const bool xmlOut = entry->output == OutputKind::Xml || entry->output == OutputKind::XmlDword;
  const bool dwordOut = entry->output == OutputKind::Dword || entry->output == OutputKind::XmlDword;
  // A DWORD goes only into a VARIANT that holds 4 bytes: written into any other, it would
  // overwrite the pointer of a string or an array.
  if (dwordOut && !HoldsDword(*pvBufOut)) return hr = E_INVALIDARG;
  // A closed scanner has no device handle to ask about, so the answer is 0 and E_FAIL without a
  // driver call. This has to follow the HoldsDword test because it writes to pvBufOut.
  if (code == ZELHAL_CC_STATUS && !m_bOpen) {
    StoreDword(pvBufOut, 0);
    LOG_ERROR(L"ZELHAL_CC_STATUS: Scanner is not opened");
    return hr = E_FAIL;
  }
  // The input pointer set below refers to these locals, so they are declared outside the switch to
  // live through the driver call.
  DWORD value = 0;
  ULONGLONG value64 = 0;
  BYTE* in = nullptr;
  size_t inSize = 0;
  switch (entry->input) {
    case InputKind::None:
      break;
    case InputKind::Value:
      if (pvBufIn->vt != VT_UI4) return hr = E_FAIL;
      // Value insists on the type and then shares the copy with OptionalValue. For OptionalValue
      // another type is no error: the driver gets a null buffer of size 0.
      [[fallthrough]];
    case InputKind::OptionalValue:
      if (pvBufIn->vt == VT_UI4) {
        value = pvBufIn->ulVal;
        in = reinterpret_cast<BYTE*>(&value);
        inSize = sizeof(value);
      }
      break;
    case InputKind::Value64:
      if (pvBufIn->vt != VT_I8) return hr = E_FAIL;
      // The signed VT_I8 is read through the unsigned member; only its 8 bytes matter to the
      // driver.
      value64 = pvBufIn->ullVal;
      in = reinterpret_cast<BYTE*>(&value64);
      inSize = sizeof(value64);
      break;
    case InputKind::ByteArray:
      if (!ByteArrayArgument(pvBufIn, &in, &inSize)) return hr = E_FAIL;
      break;
  }
  DWORD outValue = 0;
  // Carries the buffer's capacity, 4 bytes, into the driver, which may change it.
  size_t outSize = sizeof(outValue);
  BSTR driverOut = nullptr;
  std::wstring result;
  // Listing the scanners concerns no particular device, so it works before any open and passes a
  // null handle.
  const bool handleZero = code == ZELHAL_CC_GET_SCANNERS;
  // It must be a named object: a temporary would already be gone before the driver call on the
  // next line.
  DriverCallScope oneAtATime(entry->driverCode);
  // Outputs that the row does not declare are passed as null. CallLLDControl then frees any string
  // the driver returns anyway.
  BOOL ok = CallLLDControl(m_pControl, handleZero ? nullptr : DeviceHandleOf(m_hDevice), entry->driverCode,
                           entry->passXmlIn ? strXMLIn : nullptr, xmlOut ? &driverOut : nullptr, in, inSize,
                           dwordOut ? reinterpret_cast<BYTE*>(&outValue) : nullptr, dwordOut ? &outSize : nullptr,
                           &result);
  if (!ok) {
    // The driver may return an output string even when it fails. It is not handed to the client on
    // this path, so it has to be freed here.
    SysFreeString(driverOut);
    LOG_ERROR(L"%s Failed: \"%s\"", entry->label, result.empty() ? L"NULL" : result.c_str());
    // The client receives a new string that it must free, or null when the driver gave no text.
    if (entry->failureToXmlOut) *pstrXMLOut = result.empty() ? nullptr : SysAllocString(result.c_str());
    hr = ZELHAL_RESULT_LLD_FAILED;
    // For a row with busyRule, error 0x8008 in the result turns the general driver failure into
    // 170. That number is positive, so FAILED does not catch it and a client has to compare for
    // it.
    if (entry->busyRule && ResultErrorCode(result) == LLD_ERR_IN_USE) hr = ZELHAL_RESULT_BUSY;
    return hr;
  }
  if (dwordOut) {
    StoreDword(pvBufOut, outValue);
    LOG_DATA_INFO(L"%s: \"%d\"", entry->label, static_cast<int>(outValue));
  }
  // Ownership of driverOut passes to the client here, so it must not be freed afterwards. It can
  // be null even on success.
  if (xmlOut) {
    *pstrXMLOut = driverOut;
    LOG_DATA_INFO(L"%s: \"%s\"", entry->label, driverOut ? driverOut : L"");
  }
  return hr = S_OK;
}

// Opens the device session for this object. The document is only checked for permission; the
// device that gets opened is the one in m_strSymbolicName, whatever the client sent.
HRESULT CZELHALScannerBase::ControlOpen(BSTR strXMLIn) {
  if (!HasDriver()) return E_FAIL;
  // While the read mark is set the answer is busy straight away, without asking the driver.
  if (ReadInProgressMark::IsSet()) return ZELHAL_RESULT_BUSY;
  HRESULT hr = BindingDocumentAllowed(strXMLIn);
  if (FAILED(hr)) {
    LOG_ERROR(L"ZELHAL_CC_OPEN names another service class: \"%s\"", strXMLIn);
    return hr;
  }
  // The lock is held from the m_bOpen test until the handle is stored. Otherwise two clients
  // opening at once could both find the scanner closed and start two sessions.
  EnterCriticalSection(&m_csScanner);
  // One device session per object: a repeated open answers as the first did.
  if (m_bOpen) {
    LeaveCriticalSection(&m_csScanner);
    return S_OK;
  }
  LOG_INFO(L"Attempting to connect to scanner: %s", m_strSymbolicName.c_str());
  // The driver writes the handle as 8 raw bytes. DeviceHandleOf converts the stored number for
  // later calls.
  ULONGLONG handle = 0;
  size_t size = sizeof(handle);
  std::wstring result;
  BOOL ok = CallDriver(nullptr, ZELLLD_CC_OPEN, m_strSymbolicName.c_str(), nullptr, 0, reinterpret_cast<BYTE*>(&handle),
                       &size, &result);
  m_bOpen = ok ? 1 : 0;
  // The handle is stored only on success, so a failed open does not leave an unusable value
  // behind.
  if (ok) m_hDevice = handle;
  LeaveCriticalSection(&m_csScanner);
  if (ok) return S_OK;
  LOG_ERROR(L"Failed connecting to scanner: %s", m_strSymbolicName.c_str());
  // Another user of the device is reported as busy, so the client can tell it from a real
  // connection failure.
  return ResultErrorCode(result) == LLD_ERR_IN_USE ? ZELHAL_RESULT_BUSY : E_FAIL;
}

// Undoes the lock first and the open second, because the unlock still needs the device handle. A
// scanner that is neither locked nor open gives S_OK, so closing twice does no harm.
HRESULT CZELHALScannerBase::ControlClose() {
  HRESULT hr = S_OK;
  if (m_bLocked) {
    // The flag and the read mark are cleared before the driver is asked, so a failed unlock is
    // only logged: it is not tried again and does not change the result.
    m_bLocked = 0;
    ReadInProgressMark::ClearFor(this);
    LOG_INFO(L"Attempting to close the scanner: %s", m_strSymbolicName.c_str());
    if (!CallDriver(DeviceHandleOf(m_hDevice), ZELLLD_CC_UNLOCK, nullptr, nullptr, 0, nullptr, nullptr, nullptr))
      LOG_ERROR(L"Failed to unlock scanner");
  }
  if (m_bOpen) {
    m_bOpen = 0;
    LOG_INFO(L"Attempting to close the scanner: %s", m_strSymbolicName.c_str());
    EnterCriticalSection(&m_csScanner);
    if (!CallDriver(DeviceHandleOf(m_hDevice), ZELLLD_CC_CLOSE, nullptr, nullptr, 0, nullptr, nullptr, nullptr)) {
      LOG_ERROR(L"Failed to disconnect scanner");
      hr = E_FAIL;
    }
    // The handle is dropped even if the driver refused to close. The client sees E_FAIL, but the
    // object counts as closed and can be opened again.
    m_hDevice = 0;
    LeaveCriticalSection(&m_csScanner);
  }
  return hr;
}

}  // namespace lmn45::halsvc
