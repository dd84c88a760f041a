/*
 * Turns numeric control codes into calls of virtual handlers and moves raw byte buffers into and
 * out of the typed values those handlers take. The constructor adds the settings object and the
 * button event to what the base class has set up; the destructor closes a session that is still
 * open and then frees both. A request may first reopen the device channel, then runs its handler,
 * and for a fixed list of codes finally sets the transaction event. Codes without a case here go
 * to the base class.
 */
#include "lld/driver/ZELAVisionLLD.h"

#include <cstring>

#include "common/trace/FuncTrace.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"

namespace {

// Codes after which the transaction event is set, whatever their result.
bool SetsTransactionEvent(DWORD dwControlCode) {
  switch (dwControlCode) {
    case ZELLLD_CC_INFO:
    case ZELLLD_CC_POLL_SENSOR:
    case ZELLLD_CC_RESET_HARDWARE:
    case ZELLLD_CC_CANCEL_OPERATION:
    case ZELLLD_CC_WRITE_FIRMWARE:
    case ZELLLD_CC_GET_INDICATOR:
    case ZELLLD_CC_SET_INDICATOR:
    case ZELLLD_CC_EXEC_CONTROL:
    case ZELLLD_CC_RESET_SCANNER_COUNTER:
    case ZELLLD_CC_WRITE_DEFAULT_FIRMWARE:
      return true;
    default:
      return false;
  }
}

// A 4-byte answer: the capacity must hold it; the size is 4 on success and 0 on failure.
template <typename Poll>
DWORD PollIntoOutput(BYTE* pOut, size_t* pstActualSizeOut, Poll poll) {
  // The size is the capacity on entry and the answer's length on return. With too little room the
  // poll is not run and the size stays as it was.
  if (*pstActualSizeOut < 4) return LLD_ERR_INVALID_PARAMETER;
  DWORD state = 0;
  const DWORD dwResult = poll(&state);
  // Copied on failure too: state starts at 0, so a poll that fails without setting it leaves four
  // zero bytes and a reported size of 0.
  std::memcpy(pOut, &state, 4);
  *pstActualSizeOut = dwResult == LLD_ERR_OK ? 4 : 0;
  return dwResult;
}

}  // namespace

CZELAVisionLLD::CZELAVisionLLD(const std::wstring& strDevicePath) : CZELBaseLLD(strDevicePath) {
  SetLogDisplayName(L"ZEL AVision LLD");
  m_pSettings = new CScannerSettings_AV();
  const std::wstring name = ButtonThreadEventName(strDevicePath);
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), TRUE};
  // Auto-reset and initially signalled, so the first wait on a newly created event returns at
  // once. If the name already exists, CreateEventW returns that object and ignores both flags.
  m_hButtonThreadEvent = CreateEventW(&sa, FALSE, TRUE, name.c_str());
  if (m_hButtonThreadEvent == nullptr) m_hButtonThreadEvent = OpenEventW(EVENT_ALL_ACCESS, TRUE, name.c_str());
}

CZELAVisionLLD::~CZELAVisionLLD() {
  // The session is closed while the settings, the event and the device members still exist. The
  // qualified name pins the call to this class's version, which is also what virtual dispatch
  // picks inside this destructor.
  if (m_ulStatus != 0) CZELAVisionLLD::CloseScanner();
  if (m_hButtonThreadEvent != nullptr) {
    CloseHandle(m_hButtonThreadEvent);
    m_hButtonThreadEvent = nullptr;
  }
  delete m_pSettings;
  m_pSettings = nullptr;
}

DWORD CZELAVisionLLD::DoControlCode(DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut, BYTE* pIn,
                                    size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut) {
  DWORD dwResult = LLD_ERR_NOT_IMPLEMENTED;  // outlives the trace, which prints it at exit
  FUNC_TRACE(L"DoControlCode");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"dwControlCode = %d", dwControlCode);
  // Reopens a lost channel for codes with the top bit set, as long as the session is not closed.
  // The result of the reopening is not examined; the handler runs either way and reports its own
  // failure.
  if (m_bReopenDevice && (dwControlCode & 0x80000000u) != 0 && dwControlCode != ZELLLD_CC_SESSION_STATE_CHANGED &&
      !ChannelIsOpen() && m_ulStatus != ZELLLD_STATUS_CLOSED) {
    m_ScannerDevice.OpenAndFlush(true);
  }
  switch (dwControlCode) {
    case ZELLLD_CC_LOCK:
      dwResult = LockScanner(pIn, stSizeIn);
      break;
    case ZELLLD_CC_UNLOCK:
      dwResult = UnlockScanner();
      break;
    case ZELLLD_CC_STATUS:
      if (*pstActualSizeOut < 4) {
        dwResult = LLD_ERR_INVALID_PARAMETER;
      } else {
        const DWORD status = GetStatus();
        std::memcpy(pOut, &status, 4);
        *pstActualSizeOut = 4;
        dwResult = LLD_ERR_OK;
      }
      break;
    case ZELLLD_CC_INFO:
      dwResult = GetScannerInfoString(pstrOut);
      break;
    case ZELLLD_CC_POLL_SENSOR:
      dwResult = PollIntoOutput(pOut, pstActualSizeOut, [&](DWORD* s) { return PollSensor(s, strIn); });
      break;
    case ZELLLD_CC_GET_SUPPORTED:
      dwResult = GetScannerSupportedString(pstrOut);
      break;
    case ZELLLD_CC_GET_CURRENT:
      dwResult = GetScannerCurrentString(pstrOut);
      break;
    case ZELLLD_CC_SET_CURRENT:
      dwResult = SetScannerCurrentString(strIn);
      break;
    case ZELLLD_CC_RESET_SETTINGS:
      dwResult = ResetCurrentSettings(pstrOut);
      break;
    case ZELLLD_CC_RESET_HARDWARE:
      dwResult = ResetHardware();
      break;
    case ZELLLD_CC_CANCEL_OPERATION:
      dwResult = CancelOperation();
      break;
    case ZELLLD_CC_WRITE_FIRMWARE:
      dwResult = WriteFirmware(pIn, stSizeIn, strIn);
      break;
    case ZELLLD_CC_POLL_BUTTON:
      dwResult = PollIntoOutput(pOut, pstActualSizeOut, [&](DWORD* s) { return PollButton(s, strIn); });
      break;
    case ZELLLD_CC_GET_INDICATOR: {
      DWORD value = 0;
      // Unlike the polls above, the capacity goes straight to GetIndicator, and the output buffer
      // is written only on success.
      dwResult = GetIndicator(&value, pstActualSizeOut, strIn);
      if (dwResult == LLD_ERR_OK) std::memcpy(pOut, &value, 4);
      break;
    }
    case ZELLLD_CC_SET_INDICATOR:
      dwResult = SetIndicator(pIn, stSizeIn, strIn);
      break;
    case ZELLLD_CC_EXEC_CONTROL:
      dwResult = ExecControl(pIn, stSizeIn, strIn);
      break;
    case ZELLLD_CC_RESET_SCANNER_COUNTER:
      dwResult = ResetScannerCounter(pIn, stSizeIn, strIn);
      break;
    case ZELLLD_CC_SESSION_STATE_CHANGED:
      dwResult = SessionStateChanged(pIn, stSizeIn);
      break;
    // Answered here, so an implementation added to the base class would not be reached for these
    // codes.
    case ZELLLD_CC_GET_CALIBRATION_STATUS:
    case ZELLLD_CC_START_CALIBRATION:
    case ZELLLD_CC_GET_CLEANING_STATUS:
    case ZELLLD_CC_START_CLEANING:
    case ZELLLD_CC_LCD_SPLASH:
    case ZELLLD_CC_SET_LCD_COLORS:
    case ZELLLD_CC_WRITE_TO_LCD:
    case ZELLLD_CC_PASS_THROUGH:
      dwResult = LLD_ERR_NOT_IMPLEMENTED;
      break;
    case ZELLLD_CC_POLL_BUTTONS:
      dwResult = PollButtons(pstrOut);
      break;
    case ZELLLD_CC_WRITE_DEFAULT_FIRMWARE:
      dwResult = WriteDefaultFirmware();
      break;
    case ZELLLD_CC_SEND_LCD_STRINGS:
      dwResult = SendLCDSpecifyStringDataNew(pIn, stSizeIn, strIn);
      break;
    case ZELLLD_CC_SET_PAGE_COUNTER:
      // Needs at least 4 bytes and ignores the rest; 05 00 00 00 sets the counter to 5.
      if (stSizeIn < 4) {
        dwResult = LLD_ERR_INVALID_PARAMETER;
      } else {
        std::memcpy(&m_ulPageCounter, pIn, 4);
        dwResult = LLD_ERR_OK;
      }
      break;
    case ZELLLD_CC_SET_LCD_LANGUAGE: {
      DWORD dwLangId = 0;
      // The language is optional: missing or short input passes 0 on instead of failing.
      if (pIn != nullptr && stSizeIn >= 4) std::memcpy(&dwLangId, pIn, 4);
      dwResult = SendLCDStringInfoHeaderNew(strIn, dwLangId);
      break;
    }
    default:
      dwResult = CZELBaseLLD::DoControlCode(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstActualSizeOut);
      break;
  }
  // Set after the switch, so a waiter wakes once the handler has finished. The handle is null
  // until OpenNamedEvent has succeeded.
  if (SetsTransactionEvent(dwControlCode) && m_hWakeupTransaction != nullptr) SetEvent(m_hWakeupTransaction);
  return dwResult;
}

DWORD CZELAVisionLLD::SendLCDStringInfoHeaderNew(const wchar_t*, DWORD) { return LLD_ERR_NOT_IMPLEMENTED; }

DWORD CZELAVisionLLD::SendLCDSpecifyStringDataNew(const BYTE*, size_t, const wchar_t*) {
  return LLD_ERR_NOT_IMPLEMENTED;
}

// DoControlCode does not consult this answer; it passes both firmware codes to their handlers
// regardless.
bool CZELAVisionLLD::SupportsFirmwareUpdate() { return false; }
