// The own scanner's worker: every 500 ms (2000 ms after it has signalled a press) it locks the
// device for a moment, brings the LCD profile list up to date, asks the driver for pending
// button presses and sets the scanning application's event of each press.
#include "common/xml/MSXML6StoreSTL.h"
#include "halsvc/ButtonPoll.h"
#include "halsvc/DriverCalls.h"
#include "halsvc/DriverResult.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/NamedEvents.h"
#include "halsvc/ZELHALScannerBase.h"
#include "lld/driver/DriverCodes.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Sync.h"

namespace lmn45::halsvc {

ButtonPress ParseButtonsXml(const std::wstring& xml) {
  ButtonPress press;
  MSXML6StoreSTL store;
  if (!ParseDriverDocument(store, xml)) return press;
  // This path returns with neither simplex nor duplex set, so the worker signals no event for such
  // a document, whatever its function.
  if (store.SetContext(L"/Buttons/Event")) {
    int function = store.GetAttributeInt(L"Function", -1);
    if (function != -1) press.function = function;
    return press;
  }
  if (!store.SetContext(L"/Buttons/Button")) return press;
  switch (store.GetAttributeInt(L"ID", -1)) {
    case 2:
      press.simplex = true;
      break;
    case 3:
      press.duplex = true;
      break;
    default:
      return press;
  }
  if (store.SetContext(L"/Buttons/Button/Event")) {
    int function = store.GetAttributeInt(L"Function", -1);
    // A missing attribute reads as -1 and keeps the default function of 1.
    if (function != -1) press.function = function;
    std::wstring text;
    if (store.GetText(text)) {
      if (text == L"Long") press.longPress = true;
      if (text == L"Short") press.longPress = false;
    }
  }
  return press;
}

// The plain bits drop a press of either length, the long bits only a long one: mask 0x10000 clears
// a long simplex press and leaves a short one. longPress and function stay as parsed.
void ApplyDisableButtons(ButtonPress& press, DWORD mask) {
  if (mask & kDisableSimplex) press.simplex = false;
  if ((mask & kDisableSimplexLong) && press.longPress) press.simplex = false;
  if (mask & kDisableDuplex) press.duplex = false;
  if ((mask & kDisableDuplexLong) && press.longPress) press.duplex = false;
}

DWORD ReadDisableButtonsMask(const std::wstring& model) {
  const std::wstring path = L"Software\\Kestrelon\\" + model;
  DWORD value = 0, size = sizeof(value);
  // A value of another type fails this call too and counts as 0, which disables nothing.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"DisableButtons", RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6432KEY,
                   nullptr, &value, &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

DWORD CZELHALScannerBase::WorkerBody() { return 0; }
void CZELHALScannerBase::SetButtonsEnabled(bool enabled) { m_bButtonsEnabled = enabled; }
DWORD CZELHALScannerBase::ReadDisableButtons(const std::wstring& model) { return ReadDisableButtonsMask(model); }

DWORD CZELHALScanner::ButtonPollThread() {
  m_bWorkerRunning = false;
  HRESULT com = CoInitialize(nullptr);
  // Read once per worker run, so a changed mask takes effect at the next start.
  const DWORD mask = ReadDisableButtons(kShortName);
  if (m_pParent) m_pParent->ReapDeadClients();
  // StartWorker wakes on the ready event and then tests this flag, so the flag must be set first.
  m_bWorkerRunning = true;
  SetEvent(m_hWorkerReady);
  bool changed = true;
  DWORD lockTag = 0;
  bool paused = false;
  DWORD wait = kPollWaitMs;
  // The stop event doubles as the poll timer: a time-out runs a turn, and a set event or a failed
  // wait ends the loop.
  while (WaitForSingleObject(m_hWorkerStop, wait) == WAIT_TIMEOUT) {
    wait = kPollWaitMs;
    // The device handle and open flag change under the scanner lock (connect, disconnect).
    EnterCriticalSection(&m_csScanner);
    // Copies are taken so that the scanner lock is not held across the driver calls below.
    const ULONGLONG device = m_hDevice;
    const bool open = m_bOpen != 0;
    LeaveCriticalSection(&m_csScanner);
    if (device == 0) {
      Sleep(kNoDeviceSleepMs);
      lockTag = 0;
      continue;
    }
    if (!ButtonsEnabled()) {
      paused = true;
      continue;
    }
    if (!open) continue;
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(device));
    // The driver reads only the time-out; the second word tells a first lock from the others.
    DWORD lockIn[2] = {kPollLockTimeoutMs, lockTag};
    if (!CallDriver(handle, ZELLLD_CC_LOCK, nullptr, reinterpret_cast<BYTE*>(lockIn), sizeof(lockIn), nullptr,
                    nullptr, nullptr)) {
      // The device was not locked, so the turn ends without an unlock; paused and lockTag keep
      // their values for the next one.
      if (m_pParent) m_pParent->ReapDeadClients();
      continue;
    }
    if (m_strFriendlyName.empty() && !m_strDeviceKey.empty())
      m_strFriendlyName = ReadDeviceKeyString(m_strDeviceKey, L"FriendlyName");
    ButtonPress press;
    UpdateLcdProfiles(changed);
    BSTR buttons = nullptr, result = nullptr;
    BOOL polled = FALSE;
    {
      // This call bypasses CallDriver and so takes the service-wide driver lock itself; the scope
      // ends before the parsing, which then holds up no other thread's driver call.
      DriverCallScope oneAtATime(ZELLLD_CC_POLL_BUTTONS);
      polled = m_pControl(handle, ZELLLD_CC_POLL_BUTTONS, L"", &buttons, nullptr, 0, nullptr, nullptr, &result);
    }
    if (polled) press = ParseButtonsXml(buttons ? std::wstring(buttons, SysStringLen(buttons)) : std::wstring());
    SysFreeString(buttons);
    SysFreeString(result);
    // Runs whether or not the poll succeeded, and before any event is set, so that an application
    // woken by one does not meet this lock.
    CallDriver(handle, ZELLLD_CC_UNLOCK, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    ApplyDisableButtons(press, mask);
    // The first simplex press after a pause is the one that was pressed during it.
    if ((press.simplex && !paused) || press.duplex) {
      // A long press sets this event as well as the function event, but only the latter's success
      // lengthens the next wait.
      if (press.longPress) SetNamedEvent(ConfigureEventName(m_strFriendlyName));
      if (SetNamedEvent(ButtonFunctionEventName(m_strFriendlyName, press.duplex, press.function)))
        wait = kAfterEventWaitMs;
    }
    lockTag = 1;
    paused = false;
  }
  m_bWorkerRunning = false;
  SetEvent(m_hWorkerReady);
  // Only a CoInitialize that succeeded, S_FALSE included, may be paired with CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace lmn45::halsvc
