// Buttons, sensors, indicators, feeder controls and counters.
#include <cstring>
#include <cwchar>
#include <mutex>

#include "common/trace/FuncTrace.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/DriverGlobals.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/settings/SettingsGlobals.h"
#include "platform/sync/Sync.h"

namespace {

// Tests a single bit, so an AbilityEx2 of 0x04 or 0x06 passes and 0x03 does not. Both button polls
// make this check before they touch the shared states.
bool HasButtons() { return (g_AvisionInq.AbilityEx2 & 0x04) != 0; }

// Copies byte by byte because a caller's buffer need not be aligned for a DWORD. Four bytes are
// always read, in the machine's own order: 01 00 00 00 gives 1 on Windows. Callers must therefore
// have checked that the buffer holds at least 4 bytes.
DWORD ReadU32(const BYTE* p) {
  DWORD value = 0;
  std::memcpy(&value, p, 4);
  return value;
}

}  // namespace

// Fills the store with the settings' supported document for the item lookups that follow. dwError
// is written only on failure, so a caller has to give it a starting value. strHandler only puts
// the name of the calling function into the log text.
bool CZELAVisionLLD::LoadSupported(MSXML6StoreSTL& store, const wchar_t* strHandler, DWORD& dwError) {
  BSTR supported = m_pSettings->GetSupported();
  if (supported == nullptr) {
    LOG_ERROR(L"%s failed because GetSupported failed", strHandler);
    dwError = LLD_ERR_UNEXPECTED;
    return false;
  }
  // The result is kept in a variable so that the BSTR is freed once, on the good and the bad path
  // alike, before either returns.
  const bool bParsed = store.ParseXML(supported);
  SysFreeString(supported);
  if (!bParsed) {
    LOG_ERROR(L"%s failed because ParseXML failed", strHandler);
    dwError = LLD_ERR_UNEXPECTED;
    return false;
  }
  return true;
}

// Leaves the store's context on the item that strXPath names, which is what the callers' later
// GetAttribute calls rely on. The two kinds of failure stay distinct: no usable document gives
// LLD_ERR_UNEXPECTED, while a path that cannot be selected gives LLD_ERR_INVALID_XML_VALUE.
DWORD CZELAVisionLLD::LoadItem(MSXML6StoreSTL& store, const wchar_t* strHandler, const wchar_t* strXPath) {
  DWORD dwError = LLD_ERR_OK;
  if (!LoadSupported(store, strHandler, dwError)) return dwError;
  if (!store.SetContext(strXPath)) {
    LOG_ERROR(L"%s failed because SetContext failed - %s", strHandler, strXPath);
    return LLD_ERR_INVALID_XML_VALUE;
  }
  return LLD_ERR_OK;
}

// Needs a store already placed on the item by LoadItem. dwMissing is the caller's own code for an
// absent Type: GetIndicator passes LLD_ERR_UNEXPECTED and SetIndicator LLD_ERR_INVALID_XML_VALUE.
// LED is accepted here as a known type, and each caller then turns it down itself.
DWORD CZELAVisionLLD::IndicatorType(MSXML6StoreSTL& store, const wchar_t* strHandler, DWORD dwMissing,
                                    std::wstring& type) {
  if (!store.GetAttribute(L"Type", type)) {
    LOG_ERROR(L"%s failed to GetAttribute Type", strHandler);
    return dwMissing;
  }
  if (type != L"Segment" && type != L"LED") {
    LOG_ERROR(L"%s failed because of unsupported Type = %s", strHandler, type.c_str());
    return LLD_ERR_INVALID_XML_VALUE;
  }
  return LLD_ERR_OK;
}

// Hands over the states of the buttons as one XML text. They come from the process-wide
// g_ButtonStates, so no command goes to the device here. The output string is assigned only on the
// successful path.
DWORD CZELAVisionLLD::PollButtons(BSTR* pstrOut) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"PollButtons");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  // The body is a lambda so that each early return still passes through dwResult, the variable
  // given to FUNC_TRACE_RESULT. The other calls below are built the same way.
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"PollButton failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    if (!HasButtons()) {
      LOG_ERROR(L"PollButton failed because AbilityEx2 is %d", g_AvisionInq.AbilityEx2);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    // Only the availability of the document matters for this call. Its text is freed without being
    // parsed.
    BSTR supported = m_pSettings->GetSupported();
    if (supported == nullptr) {
      LOG_ERROR(L"PollButton failed because GetSupported failed");
      return LLD_ERR_UNEXPECTED;
    }
    SysFreeString(supported);
    std::wstring xml;
    {
      // The lock covers just the taking of the states, and the string allocation and the event
      // come after it.
      std::lock_guard<std::mutex> lock(g_csButtons);
      xml = TakeButtonsXml(g_ButtonStates);
    }
    // Signalled after the lock is released, so a thread woken by it does not run straight into
    // g_csButtons. The event is auto-reset and holds no count: two polls before a waiter runs
    // leave one signal.
    SetEvent(ButtonsPolledEvent());
    *pstrOut = SysAllocString(xml.c_str());
    return LLD_ERR_OK;
  }();
  return dwResult;
}

// Reads one button and clears it. strButton is an XPath into the supported document, and the ID
// attribute found there gives the array index: an ID of Button3 returns state[3] and sets it to
// BUTTON_STATE_NONE. A second poll then returns BUTTON_STATE_NONE unless the state was set again
// in between.
DWORD CZELAVisionLLD::PollButton(DWORD* pulState, const wchar_t* strButton) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"PollButton");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pulState = 0x%X, strButton = %s", TraceAddress(pulState), strButton);
  FUNC_TRACE_PARAMS(L"*pulState = %d", pulState, TPT_DWORD);
  dwResult = [&]() -> DWORD {
    *pulState = 0;
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"PollButton failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    if (!HasButtons()) {
      LOG_ERROR(L"PollButton failed because AbilityEx2 is %d", g_AvisionInq.AbilityEx2);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    MSXML6StoreSTL store;
    const DWORD dwItem = LoadItem(store, L"PollButton", strButton);
    if (dwItem != LLD_ERR_OK) return dwItem;
    std::wstring id;
    if (!store.GetAttribute(L"ID", id)) {
      LOG_ERROR(L"PollButton failed to GetAttribute ID");
      return LLD_ERR_UNEXPECTED;
    }
    // swscanf returns 1 only if a number was converted, so an ID of just "Button" is reported as a
    // bad format.
    int index = -1;
    if (std::swscanf(id.c_str(), L"Button%d", &index) != 1) {
      LOG_ERROR(L"PollButton failed because of bad format of strN - %s", id.c_str());
      return LLD_ERR_UNEXPECTED;
    }
    // The %d conversion accepts a sign, so Button-1 arrives here as -1. Both ends have to be
    // checked before the value indexes the state array; the cast keeps the comparison signed.
    if (index < 0 || index >= static_cast<int>(BUTTON_COUNT)) {
      LOG_ERROR(L"PollButton failed because of bad button index - %d", index);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    {
      // Reading and clearing happen under one hold of the lock. With two separate holds, a press
      // recorded between them would be wiped without having been returned.
      std::lock_guard<std::mutex> lock(g_csButtons);
      *pulState = g_ButtonStates.state[index];
      g_ButtonStates.state[index] = BUTTON_STATE_NONE;
    }
    SetEvent(ButtonsPolledEvent());
    return LLD_ERR_OK;
  }();
  return dwResult;
}

// Answers one sensor with 0 or 1, starting from 0. The Type of the item decides how: Media sensors
// are read through MediaCheck, Cover and Lock sensors through the error that TestUnitReady leaves.
// Only items whose Usage is Poll are accepted.
DWORD CZELAVisionLLD::PollSensor(DWORD* pulState, const wchar_t* strSensor) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"PollSensor");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pulState = 0x%X, strSensor = %s", TraceAddress(pulState), strSensor);
  dwResult = [&]() -> DWORD {
    *pulState = 0;
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"PollSensor failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    // LoadItem is not used here. A parse, path or Usage failure is only logged and leaves type
    // empty, so it skips both sensor branches and ends in LLD_ERR_INVALID_XML_VALUE at the bottom.
    // A missing document alone returns LLD_ERR_UNEXPECTED.
    BSTR supported = m_pSettings->GetSupported();
    if (supported == nullptr) {
      LOG_ERROR(L"PollSensor failed because GetSupported failed");
      return LLD_ERR_UNEXPECTED;
    }
    MSXML6StoreSTL store;
    std::wstring type;
    if (!store.ParseXML(supported)) {
      LOG_ERROR(L"PollSensor failed because ParseXML failed");
    } else if (!store.SetContext(strSensor)) {
      LOG_ERROR(L"PollSensor failed because SetContext failed - %s", strSensor);
    } else {
      std::wstring usage;
      if (!store.GetAttribute(L"Usage", usage) || usage != L"Poll") {
        LOG_ERROR(L"PollSensor failed because GetAttribute \"Usage\" failed");
      } else if (!store.GetAttribute(L"Type", type)) {
        LOG_ERROR(L"PollSensor failed because GetAttribute \"Type\" failed");
      }
    }
    // The branches above meet here without returning, which lets one call free the document for
    // all of them.
    SysFreeString(supported);

    if (type == L"Media") {
      static const wchar_t* const kSeekTexts[] = {L"PollSensor failed because SeekParent_0 failed",
                                                  L"PollSensor failed because SeekParent_1 failed",
                                                  L"PollSensor failed because SeekParent_2 failed"};
      // Climbs three levels, from the sensor to the element whose Type names the document source.
      // The text logged for a failed step tells which level was missing. Afterwards the store's
      // context is the source, so the ID read further down is the source's and not the sensor's.
      for (const wchar_t* text : kSeekTexts) {
        if (!store.SeekParent()) {
          LOG_ERROR(L"%s", text);
          LOG_ERROR(L"PollSensor failed because of unsupported document source");
          return LLD_ERR_INVALID_XML_VALUE;
        }
      }
      std::wstring sourceType;
      if (!store.GetAttribute(L"Type", sourceType)) {
        LOG_ERROR(L"PollSensor failed because GetAttribute \"Type\" failed");
      } else if (sourceType == L"ADF" || sourceType == L"Feeder") {
        // The timeout belongs to the shared scanner object and keeps its last value. It is set
        // before each group of commands because an indicator call, for example, leaves
        // m_dwIndicatorTimeout behind.
        m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
        BYTE status = 0;
        if (!MediaCheck(&status)) {
          LOG_ERROR(L"PollSensor failed because MediaCheck failed with %d", m_AvisionScanner.m_dwLastError);
          return m_AvisionScanner.m_dwLastError;
        }
        // Without bit 0 the state stays 0 whatever the other bits say. For an ADF, 0x01 gives 1
        // and 0x11 gives 0. For a Feeder, 0x11 gives 1 only if the ID is RearTray, and 0x21 gives
        // 1 only for other IDs. With 0x31 the result is 0 for both source types.
        if ((status & 0x01) != 0) {
          if (sourceType == L"ADF") {
            *pulState = (status & 0x30) == 0 ? 1 : 0;
          } else {
            std::wstring id;
            store.GetAttribute(L"ID", id);
            *pulState = (status & 0x30) == (id == L"RearTray" ? 0x10 : 0x20) ? 1 : 0;
          }
        }
        return LLD_ERR_OK;
      }
      LOG_ERROR(L"PollSensor failed because of unsupported document source");
      return LLD_ERR_INVALID_XML_VALUE;
    }
    if (type == L"Cover" || type == L"Lock") {
      m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
      // A ready unit means that neither condition holds, so the state stays 0.
      if (Commands().TestUnitReady()) return LLD_ERR_OK;
      // Here a failed command can be the answer: the one error that matches the sensor becomes
      // state 1 with LLD_ERR_OK. Other errors go back to the caller, so a Cover poll that meets
      // LLD_ERR_SCANNER_LOCKED returns that error and not a state.
      const DWORD dwWanted = type == L"Cover" ? LLD_ERR_ADF_COVER_OPEN : LLD_ERR_SCANNER_LOCKED;
      if (m_AvisionScanner.m_dwLastError == dwWanted) {
        *pulState = 1;
        return LLD_ERR_OK;
      }
      return m_AvisionScanner.m_dwLastError;
    }
    LOG_ERROR(L"PollSensor failed because of unrecognized sensor type or bad XPath");
    return LLD_ERR_INVALID_XML_VALUE;
  }();
  return dwResult;
}

// pstActualSizeOut works in both directions. It brings in the room at pOut, is set to 4 on success
// and to 0 if the device read fails; the earlier refusals leave it as it was.
DWORD CZELAVisionLLD::GetIndicator(DWORD* pOut, size_t* pstActualSizeOut, const wchar_t* strIndicator) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"GetIndicator");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pOut = 0x%X, pstActualSizeOut = 0x%X, strIndicator = %s", TraceAddress(pOut),
                    TraceAddress(pstActualSizeOut), strIndicator);
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"GetIndicator failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    MSXML6StoreSTL store;
    const DWORD dwItem = LoadItem(store, L"GetIndicator", strIndicator);
    if (dwItem != LLD_ERR_OK) return dwItem;
    std::wstring type;
    const DWORD dwType = IndicatorType(store, L"GetIndicator", LLD_ERR_UNEXPECTED, type);
    if (dwType != LLD_ERR_OK) return dwType;
    // Checked ahead of the LED refusal and the device command, so a short buffer is reported first
    // and causes no device traffic.
    if (*pstActualSizeOut < 4) {
      LOG_ERROR(L"GetIndicator failed because *pstActualSizeOut = %d", static_cast<int>(*pstActualSizeOut));
      return LLD_ERR_INVALID_PARAMETER;
    }
    if (type == L"LED") {
      LOG_ERROR(L"GetIndicator failed because of unsupported Type = %s", type.c_str());
      return LLD_ERR_INVALID_XML_VALUE;
    }
    m_AvisionScanner.m_dwCommandTimeout = m_dwIndicatorTimeout;
    AvisionButtonStatus status{};
    if (!Commands().ReadButtonStatus(&status)) {
      *pstActualSizeOut = 0;
      LOG_ERROR(L"GetIndicator failed because ReadButtonStatus failed");
      return m_AvisionScanner.m_dwLastError;
    }
    *pOut = status.FuncNum;
    *pstActualSizeOut = 4;
    return LLD_ERR_OK;
  }();
  return dwResult;
}

// Checks the value before it looks up the indicator, so a value out of range is reported even if
// the path is wrong as well. The device is addressed only after all checks have passed.
DWORD CZELAVisionLLD::SetIndicator(const BYTE* pIn, size_t stSizeIn, const wchar_t* strIndicator) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"SetIndicator");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pIn = 0x%X, stSizeIn = %d, strIndicator = %s", TraceAddress(pIn),
                    static_cast<int>(stSizeIn), strIndicator);
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"SetIndicator failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    // The value is only read once the buffer is known to hold it.
    if (stSizeIn < 4) {
      LOG_ERROR(L"SetIndicator failed because *stSizeIn = %d", static_cast<int>(stSizeIn));
      return LLD_ERR_INVALID_PARAMETER;
    }
    const DWORD value = ReadU32(pIn);
    // The maximum itself is allowed: with a limit of 99, 99 is sent and 100 is refused.
    if (value > m_ulMaxIndicatorValue) {
      LOG_ERROR(L"SetIndicator failed because *pIn = %d", value);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    MSXML6StoreSTL store;
    const DWORD dwItem = LoadItem(store, L"SetIndicator", strIndicator);
    if (dwItem != LLD_ERR_OK) return dwItem;
    std::wstring type;
    const DWORD dwType = IndicatorType(store, L"SetIndicator", LLD_ERR_INVALID_XML_VALUE, type);
    if (dwType != LLD_ERR_OK) return dwType;
    if (type == L"LED") {
      LOG_ERROR(L"SetIndicator failed because of unsupported Type = %s", type.c_str());
      return LLD_ERR_INVALID_XML_VALUE;
    }
    m_AvisionScanner.m_dwCommandTimeout = m_dwIndicatorTimeout;
    if (!Commands().SendLEDNum(value)) {
      LOG_ERROR(L"SetIndicator failed because SendLEDNum failed");
      return m_AvisionScanner.m_dwLastError;
    }
    return LLD_ERR_OK;
  }();
  return dwResult;
}

// The Type of the item picks the action, and its Name attribute must be Control. The 4-byte
// minimum applies to each control, although only Lamp reads the value.
DWORD CZELAVisionLLD::ExecControl(const BYTE* pIn, size_t stSizeIn, const wchar_t* strControl) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"ExecControl");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pIn = 0x%X, stSizeIn = 0x%X, strControl = %s", TraceAddress(pIn),
                    static_cast<DWORD>(stSizeIn), strControl);
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"ExecControl failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    if (stSizeIn < 4) {
      LOG_ERROR(L"ExecControl failed because stSizeIn = %d", static_cast<int>(stSizeIn));
      return LLD_ERR_INVALID_PARAMETER;
    }
    MSXML6StoreSTL store;
    const DWORD dwItem = LoadItem(store, L"ExecControl", strControl);
    if (dwItem != LLD_ERR_OK) return dwItem;
    std::wstring name, type;
    if (!store.GetAttribute(L"Name", name)) {
      LOG_ERROR(L"ExecControl failed because GetAttribute Name");
      return LLD_ERR_INVALID_XML_VALUE;
    }
    if (name != L"Control") {
      LOG_ERROR(L"ExecControl failed because of unsupported function - %s", name.c_str());
      return LLD_ERR_INVALID_XML_VALUE;
    }
    if (!store.GetAttribute(L"Type", type)) {
      LOG_ERROR(L"ExecControl failed because GetAttribute \"Type\" failed");
      return LLD_ERR_INVALID_XML_VALUE;
    }
    m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
    // Both types need a successful MediaCheck, and its error is what the caller gets. The status
    // byte itself is not evaluated.
    if (type == L"Load" || type == L"Eject") {
      BYTE status = 0;
      if (!MediaCheck(&status)) {
        LOG_ERROR(L"ExecControl failed because MediaCheck failed with %d", m_AvisionScanner.m_dwLastError);
        return m_AvisionScanner.m_dwLastError;
      }
      if (type == L"Eject") Commands().ObjectPosition();
      return LLD_ERR_OK;
    }
    if (type == L"Lamp") {
      // Zero passes false and any other value passes true, so 1 and 256 have the same effect.
      if (!Commands().LampControl(ReadU32(pIn) != 0)) {
        LOG_ERROR(L"ExecControl failed because LampControl() failed");
        return m_AvisionScanner.m_dwLastError;
      }
      return LLD_ERR_OK;
    }
    LOG_ERROR(L"ExecControl failed because of unsupported control");
    return LLD_ERR_INVALID_XML_VALUE;
  }();
  return dwResult;
}

// Sets one counter to zero. The counter is chosen by the name of the node that strCounter selects
// in the scanner info document, and 0 is the only input value accepted, so a count cannot be set
// to a number of choice.
DWORD CZELAVisionLLD::ResetScannerCounter(const BYTE* pIn, size_t stSizeIn, const wchar_t* strCounter) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"ResetScannerCounter");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pIn = 0x%X, stSizeIn = 0x%X, strCounter = %s", TraceAddress(pIn),
                    static_cast<DWORD>(stSizeIn), strCounter);
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"ResetScannerCounter failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    // The value is only read once the buffer is known to hold it.
    if (stSizeIn < 4) {
      LOG_ERROR(L"ResetScannerCounter failed because stSizeIn = %d", static_cast<int>(stSizeIn));
      return LLD_ERR_INVALID_PARAMETER;
    }
    const DWORD value = ReadU32(pIn);
    if (value != 0) {
      LOG_ERROR(L"ResetScannerCounter failed because *pIn = %d", value);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    // The counters are looked up in the scanner info and not in the supported document, which is
    // why LoadItem does not serve here.
    BSTR info = nullptr;
    const DWORD dwInfo = GetScannerInfoString(&info);
    if (dwInfo != LLD_ERR_OK) {
      LOG_ERROR(L"ResetScannerCounter failed because GetScannerInfoString failed");
      return dwInfo;
    }
    MSXML6StoreSTL store;
    const bool bParsed = store.ParseXML(info);
    SysFreeString(info);
    if (!bParsed) {
      LOG_ERROR(L"ResetScannerCounter failed because ParseXML failed");
      return LLD_ERR_UNEXPECTED;
    }
    if (!store.SetContext(strCounter)) {
      LOG_ERROR(L"ResetScannerCounter failed because SetContext failed - %s", strCounter);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    std::wstring name;
    if (!store.GetCurrentNodeName(name)) {
      LOG_ERROR(L"ResetScannerCounter failed because GetCurrentNodeName failed - %s", strCounter);
      return LLD_ERR_INVALID_XML_VALUE;
    }
    // The change is made on a copy. The whole record is sent, so the other counters go back with
    // their cached values, and an unsupported name leaves the cache as it was.
    AvisionNVMData nvm = g_AvisionNVMData;
    // Two node names share one field, so resetting either of them resets the count for both.
    if (name == L"PadScanCount" || name == L"SeparationRollerScanCount") {
      nvm.PadScanCount = 0;
    } else if (name == L"RollerScanCount") {
      nvm.RollerCount = 0;
    } else if (name == L"ADFSimplexCount") {
      nvm.ADFSingleModeScanCount = 0;
    } else if (name == L"ADFDuplexCount") {
      nvm.ADFDuplexModeScanCount = 0;
    } else if (name == L"ADFMultifeedCount") {
      nvm.MultifeedCount = 0;
    } else if (name == L"ADFJamCount") {
      nvm.JamCount = 0;
    } else if (name == L"FlatbedScanCount") {
      nvm.FlatbedScanCount = 0;
    } else {
      LOG_ERROR(L"ResetScannerCounter failed because of unsupported counter - %s", name.c_str());
      return LLD_ERR_INVALID_XML_VALUE;
    }
    return SendNVRAMRecord(nvm);
  }();
  return dwResult;
}

// Sends the record and then makes it the cached one. The cache is replaced only after the device
// has accepted the record; after a failure it still shows the old counts.
DWORD CZELAVisionLLD::SendNVRAMRecord(AvisionNVMData& nvm) {
  m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
  // SendNVRAM receives a pointer it may write through, so it gets its own copy and the cache takes
  // the record as the caller built it.
  AvisionNVMData sent = nvm;
  if (!Commands().SendNVRAM(&sent)) {
    LOG_ERROR(L"ResetScannerCounter failed because SendNVRAM failed");
    return m_AvisionScanner.m_dwLastError;
  }
  g_AvisionNVMData = nvm;
  return LLD_ERR_OK;
}
