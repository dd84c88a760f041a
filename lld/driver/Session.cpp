// The device session: open, configuration read, close, lock, unlock, status, reset, cancel,
// session-state events, the old-driver event and the button thread's start and stop.
#include <cstring>
#include <mutex>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "lld/driver/ButtonThread.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/DriverGlobals.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/NamedObjectNames.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/settings/SettingsGlobals.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Thread.h"

namespace {

// The object of this process that holds the old-driver event (null: none).
const CZELAVisionLLD* g_pOldLLDLockHolder = nullptr;

}  // namespace

bool CZELAVisionLLD::ChannelIsOpen() const { return m_ScannerDevice.m_hDevice != INVALID_HANDLE_VALUE; }

void CZELAVisionLLD::UseFraming(bool bNewFraming) {
  m_AvisionScanner.m_bNewProtocol = bNewFraming;
  m_pCommands = bNewFraming ? m_pNewCommands.get() : m_pClassicCommands.get();
}

// Takes the device semaphore, then the old-driver event, then the channel, reads the configuration
// and starts the button thread if needed. The two locks serve only the open itself; a session that
// scans takes them again in LockScanner().
DWORD CZELAVisionLLD::OpenScanner() {
  FUNC_TRACE(L"OpenScanner");
  m_ulPageCounter = 1;
  m_ulPageInJob = 1;
  m_AvisionScanner.m_bLongSense = m_bUseLongSense;
  UseFraming(m_bUseNewProtocol);
  if (m_ulStatus != ZELLLD_STATUS_CLOSED) {
    LOG_ERROR(L"OpenScanner failed because scanner is already open");
    return LLD_ERR_WRONG_SEQUENCE;
  }
  DWORD dwResult = OpenDeviceSemaphore(m_strObjectPrefix);
  if (dwResult != LLD_ERR_OK) return dwResult;

  // True while this call holds the semaphore. If another holder has it, the open still goes on
  // once g_bSettingsInitialized is set, and SetDevice() and GetScannerCfg() then work from the
  // records in the globals.
  bool bExclusive = false;
  dwResult = ReserveDeviceSemaphore(m_dwDeviceTimeout);
  if (dwResult == LLD_ERR_OK) {
    bExclusive = true;
  } else if (dwResult == LLD_ERR_IN_USE) {
    if (!g_bSettingsInitialized) return LLD_ERR_IN_USE;
  } else {
    UnLoadOldLLDSyncObject();
    return dwResult;
  }

  if (LoadOldLLDSyncObject()) {
    UnlockOldLLDSyncObject();
    // Losing the old driver's event turns the exclusive open into a shared one, so the semaphore
    // has to go back at once. Without settings from an earlier open there is nothing to work from,
    // and the open fails.
    if (bExclusive && !LockOldLLDSyncObject(m_dwDeviceTimeout)) {
      ReleaseDeviceSemaphore();
      bExclusive = false;
      if (!g_bSettingsInitialized) {
        LOG_ERROR(L"OpenScanner failed to reserve the OldLLDNamedMutex");
        CloseDeviceSemaphore();
        UnLoadOldLLDSyncObject();
        return LLD_ERR_IN_USE;
      }
    }
  }

  m_ScannerDevice.SetUniqueName(m_strDevicePath);
  if (!m_ScannerDevice.OpenAndFlush(bExclusive)) {
    LOG_ERROR(L"OpenScanner failed because m_ScannerDevice.Open() failed");
    dwResult = LLD_ERR_CANNOT_CONNECT;
  } else {
    AvisionInq cached = g_AvisionInq;
    const bool bBound = bExclusive ? m_AvisionScanner.SetDevice(&m_ScannerDevice, nullptr, m_dwSetDeviceTimeout)
                                   : m_AvisionScanner.SetDevice(&m_ScannerDevice, &cached, 0);
    if (!bBound) {
      LOG_ERROR(L"OpenScanner failed because m_AvisionScanner.SetDevice() failed");
      dwResult = LLD_ERR_CANNOT_CONNECT;
    } else {
      dwResult = GetScannerCfg(bExclusive);
      if (dwResult != LLD_ERR_OK) LOG_ERROR(L"OpenScanner failed because GetScannerCfg() failed with error %d", dwResult);
    }
  }
  // Opening does not keep the scanner reserved; LockScanner does. A failed exclusive open gives
  // the semaphore back too, so that the scanner is not left reserved by a closed object.
  if (bExclusive) {
    ReleaseDeviceSemaphore();
    UnlockOldLLDSyncObject();
  }
  if (dwResult != LLD_ERR_OK) {
    if (ChannelIsOpen()) m_ScannerDevice.Close();
    CloseDeviceSemaphore();
    UnLoadOldLLDSyncObject();
    return dwResult;
  }

  if (OpenNamedEvent(m_strObjectPrefix + L"WakeupTransaction") == LLD_ERR_OK) SignalWakeupTransaction();
  {
    // The lock covers the device count and the button thread's globals, which StartButtonThread()
    // uses without locking. A thread that fails to start does not fail the open.
    std::lock_guard lock(g_csDriverState);
    ++g_nOpenDevices;
    StartButtonThread();
  }
  m_ulStatus = ZELLLD_STATUS_OPEN;
  return LLD_ERR_OK;
}

// Starts the one button thread of the process, if the unit reports the ability and this object has
// a claim event. Must be called with g_csDriverState held. It returns nothing: a failure is logged
// and undone, and the caller is not told.
void CZELAVisionLLD::StartButtonThread() {
  if ((g_AvisionInq.AbilityEx2 & 0x04) == 0 || m_hButtonThreadEvent == nullptr) return;
  if (g_bButtonThreadRunning) return;
  if (WaitForSingleObject(m_hButtonThreadEvent, 0) != WAIT_OBJECT_0) return;
  // The thread keeps a handle of the claim event of its own.
  HANDLE hClaim = OpenEventW(EVENT_ALL_ACCESS, FALSE, ButtonThreadEventName(m_strDevicePath).c_str());
  auto context = std::make_shared<ButtonThreadContext>(m_strDevicePath, hClaim, *this);
  // Both are set before CreateThread(), since the new thread can run at once and a later reset
  // could wipe out the error it reports.
  g_bButtonThreadRunning = true;
  g_dwButtonThreadError = 0;
  DWORD dwError = LLD_ERR_OK;
  if (context->hEndEvent == nullptr) {
    LOG_ERROR(L"OpenScanner failed to create m_hThreadEndEvent");
    dwError = LLD_ERR_UNEXPECTED;
  } else if (context->hStartEvent == nullptr) {
    LOG_ERROR(L"OpenScanner failed to create m_hThreadStartEvent");
    dwError = LLD_ERR_UNEXPECTED;
  } else {
    // The heap copy of the shared_ptr gives the thread its own share of the context, so the events
    // live on if this function drops its share. It is deleted here only when no thread was created
    // to take it over.
    auto* parameter = new std::shared_ptr<ButtonThreadContext>(context);
    g_hButtonThread = CreateThread(nullptr, 0, ButtonsThreadProc, parameter, 0, nullptr);
    if (g_hButtonThread == nullptr) {
      delete parameter;
      LOG_ERROR(L"OpenScanner failed because CreateThread failed with %d", GetLastError());
      dwError = LLD_ERR_OUT_OF_MEMORY;
    } else {
      const DWORD wait = WaitWithMessagePump(context->hStartEvent, m_dwThreadTimeout);
      if (wait != WAIT_OBJECT_0 || g_dwButtonThreadError != 0) {
        // The zero wait tells a thread that has already ended from one that is still running; only
        // the latter needs the end event to make it stop.
        if (WaitForSingleObject(g_hButtonThread, 0) != WAIT_OBJECT_0) {
          LOG_ERROR(L"OpenScanner failed because button thread is not responding for %dmS", m_dwThreadTimeout);
          SetEvent(context->hEndEvent);
        }
        dwError = LLD_ERR_UNEXPECTED;
      }
    }
  }
  if (dwError == LLD_ERR_OK) {
    g_pButtonThread = context;
    return;
  }
  if (g_hButtonThread != nullptr) {
    CloseHandle(g_hButtonThread);
    g_hButtonThread = nullptr;
  }
  g_bButtonThreadRunning = false;
  context->ReleaseClaim();
}

// Asks the thread to end and waits up to m_dwThreadTimeout; true means it was still running then.
// Must be called with g_csDriverState held. The globals are cleared in either case, and the local
// copy of the pointer keeps the context alive until ReleaseClaim() is done.
bool CZELAVisionLLD::StopButtonThread() {
  bool bAbandoned = false;
  std::shared_ptr<ButtonThreadContext> context = g_pButtonThread;
  if (context != nullptr) SetEvent(context->hEndEvent);
  if (g_hButtonThread != nullptr) {
    if (WaitWithMessagePump(g_hButtonThread, m_dwThreadTimeout) != WAIT_OBJECT_0) {
      // Threads cannot be ended by force here: the thread ends by itself once it sees the end
      // event, and keeps its own context until then; an unload of the module waits for it.
      LOG_ERROR(L"UnlockScanner failed because button thread was terminated after %dmS", m_dwThreadTimeout);
      bAbandoned = true;
    }
    CloseHandle(g_hButtonThread);
    g_hButtonThread = nullptr;
  }
  g_bButtonThreadRunning = false;
  if (context != nullptr) context->ReleaseClaim();
  g_pButtonThread.reset();
  return bAbandoned;
}

DWORD CZELAVisionLLD::GetScannerCfg(bool bExclusive) {
  FUNC_TRACE(L"GetScannerCfg");
  AvisionInq inq{};
  AvisionNVMData nvm{};
  if (bExclusive) {
    m_AvisionScanner.m_dwCommandTimeout = 5 * m_dwIndicatorTimeout;
    const bool bInquiry = Commands().Inquiry(&inq);
    // The record starts out zeroed, so a failed inquiry that delivered nothing has qualifier 0 and
    // ends the open. A record with qualifier 6 is accepted although the command failed.
    if (!bInquiry && inq.ProductQualifier != 6) {
      LOG_ERROR(L"GetScannerCfg failed because AvisionInq.ProductQualifier=%d", inq.ProductQualifier);
      return m_AvisionScanner.m_dwLastError;
    }
    if (inq.AbilityByte164 != 0 && !g_bLcdDeviceStringsRead) {
      const DWORD dwLcd = ReadLcdDeviceStrings();
      if (dwLcd != LLD_ERR_OK) return dwLcd;
    }
    // ReadNVRAMRecord() zeroes the record first, so BornDay 0 after a failed read is taken as no
    // data; with a non-zero BornDay the record is used in spite of the error.
    if (!ReadNVRAMRecord(nvm) && nvm.BornDay == 0) {
      LOG_ERROR(L"GetScannerCfg failed because AvisionNVMData.BornDay=%d", nvm.BornDay);
      return m_AvisionScanner.m_dwLastError;
    }
    // The inquiry record of this open decides the timers' capability.
    g_AvisionInq = inq;
    ClampPowerTimers(inq, nvm);
  } else {
    inq = g_AvisionInq;
    nvm = g_AvisionNVMData;
  }
  m_pSettings->m_bCanUpdateFirmware = SupportsFirmwareUpdate();
  if (!m_pSettings->Init(inq, nvm, m_strTwainDsVersion, m_strDriverVersion, this)) {
    LOG_ERROR(L"GetScannerCfg failed because Init() failed");
    return LLD_ERR_UNEXPECTED;
  }
  std::memcpy(m_pSettings->m_ulLineMultiple, m_ulLineMultiple, sizeof m_ulLineMultiple);
  m_strSerialNumber.clear();
  // The field needs no terminator: the loop ends at a zero byte or at the field's size. The cast
  // keeps a byte such as 0xE9 at 0x00E9 instead of a sign-extended 0xFFE9.
  for (size_t i = 0; i < sizeof nvm.SN && nvm.SN[i] != 0; ++i) m_strSerialNumber += static_cast<unsigned char>(nvm.SN[i]);
  m_strFirmwareVersion.clear();
  for (size_t i = 0; i < sizeof inq.ProductReversion && inq.ProductReversion[i] != 0; ++i) {
    m_strFirmwareVersion += static_cast<unsigned char>(inq.ProductReversion[i]);
  }
  return LLD_ERR_OK;
}

bool CZELAVisionLLD::ReadNVRAMRecord(AvisionNVMData& nvm) {
  std::memset(&nvm, 0, sizeof nvm);
  return Commands().ReadNVRAM(&nvm);
}

DWORD CZELAVisionLLD::CloseScanner() {
  FUNC_TRACE(L"CloseScanner");
  if (m_ulStatus == ZELLLD_STATUS_CLOSED) {
    LOG_ERROR(L"CloseScanner failed because scanner is not open");
    return LLD_ERR_WRONG_SEQUENCE;
  }
  // Comes first, while the channel is still open, because it may send release commands. On an
  // object that is not locked it only returns an error, which does not matter here.
  UnlockScanner();
  {
    std::lock_guard lock(g_csDriverState);
    --g_nOpenDevices;
    if (g_nOpenDevices <= 0) {
      g_nOpenDevices = 0;
      if (g_bButtonThreadRunning) StopButtonThread();
      g_bLcdDeviceStringsRead = false;
      g_LcdDeviceStrings.clear();
      std::memset(g_LcdInfoHeader, 0, sizeof g_LcdInfoHeader);
    }
  }
  if (ChannelIsOpen()) m_ScannerDevice.Close();
  CloseDeviceSemaphore();
  UnLoadOldLLDSyncObject();
  m_ulStatus = ZELLLD_STATUS_CLOSED;
  return LLD_ERR_OK;
}

// pIn must hold at least 4 bytes, the first four being the timeout. It applies to each of two
// waits, so a value of 5000 can last nearly 10000 before LLD_ERR_IN_USE is returned.
DWORD CZELAVisionLLD::LockScanner(const BYTE* pIn, size_t stSizeIn) {
  FUNC_TRACE(L"LockScanner");
  if (m_ulStatus != ZELLLD_STATUS_OPEN) {
    LOG_ERROR(L"LockScanner failed because m_ulStatus=%d", m_ulStatus);
    return LLD_ERR_WRONG_SEQUENCE;
  }
  if (pIn == nullptr || stSizeIn < 4) return LLD_ERR_INVALID_PARAMETER;
  DWORD dwTimeout = 0;
  std::memcpy(&dwTimeout, pIn, 4);
  const DWORD dwResult = ReserveDeviceSemaphore(dwTimeout);
  if (dwResult != LLD_ERR_OK) return dwResult;
  if (LoadOldLLDSyncObject()) {
    UnlockOldLLDSyncObject();
    if (!LockOldLLDSyncObject(dwTimeout)) {
      LOG_ERROR(L"LockScanner failed because reserving LockOldLLDSyncObject() failed");
      ReleaseDeviceSemaphore();
      return LLD_ERR_IN_USE;
    }
  }
  m_ulStatus = ZELLLD_STATUS_LOCKED;
  // Makes PrepareScan() treat the next page as the first of a new job.
  m_dwBoundary = ZELLLD_BOUNDARY_END_OF_JOB;
  m_ulPageInJob = 1;
  // A new session starts without an error left from the last one.
  m_Job.m_bDeferredError = false;
  m_Job.m_bReleasePending = false;
  return LLD_ERR_OK;
}

DWORD CZELAVisionLLD::UnlockScanner() {
  FUNC_TRACE(L"UnlockScanner");
  if (m_ulStatus < ZELLLD_STATUS_LOCKED) {
    LOG_ERROR(L"UnlockScanner failed because is not locked");
    return LLD_ERR_WRONG_SEQUENCE;
  }
  // The device commands go out while the semaphore is still held; if it were released earlier,
  // another holder could use the unit in the middle of the cancel.
  CancelOperation();
  ReleaseDeviceSemaphore();
  UnlockOldLLDSyncObject();
  m_ulStatus = ZELLLD_STATUS_OPEN;
  return LLD_ERR_OK;
}

// Only a locked object asks the device; in other states the stored value is returned without a
// command. The result is a report and leaves m_ulStatus alone; an empty feeder still counts as
// locked.
DWORD CZELAVisionLLD::GetStatus() {
  FUNC_TRACE(L"GetStatus");
  if (m_ulStatus != ZELLLD_STATUS_LOCKED) return m_ulStatus;
  m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
  const bool bReady = Commands().TestUnitReady();
  if (bReady || m_AvisionScanner.m_dwLastError == LLD_ERR_NO_DOCUMENT) return ZELLLD_STATUS_LOCKED;
  if (m_AvisionScanner.m_dwLastError == LLD_ERR_LAMP_WARMING_UP) return ZELLLD_STATUS_WARMING_UP;
  return ZELLLD_STATUS_OPEN;
}

DWORD CZELAVisionLLD::ResetHardware() {
  FUNC_TRACE(L"ResetHardware");
  if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
    LOG_ERROR(L"ResetHardware failed because m_ulStatus is %d", m_ulStatus);
    return LLD_ERR_WRONG_SEQUENCE;
  }
  m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
  const bool bReset = Commands().ResetUnit();
  if (!bReset) {
    LOG_ERROR(L"ResetHardware failed because m_AvisionScanner.ResetUnit() failed with %d", m_AvisionScanner.m_dwLastError);
    return m_AvisionScanner.m_dwLastError;
  }
  return LLD_ERR_OK;
}

// The object's state is reset before the commands go out, so even a failed release leaves it
// locked, with the next page starting a new job.
DWORD CZELAVisionLLD::CancelOperation() {
  FUNC_TRACE(L"CancelOperation");
  if (m_ulStatus != ZELLLD_STATUS_TRANSFERRING && !m_Job.m_bReleasePending) {
    LOG_INFO(L"Cancel operation no work to do, m_ulStatus is %d", m_ulStatus);
    return LLD_ERR_OK;
  }
  // Must be read before the next line lowers m_ulStatus, since it decides whether ReleaseUnit()
  // gets 1 for a running transfer or 0 for a page only prepared.
  const bool bTransferring = m_ulStatus == ZELLLD_STATUS_TRANSFERRING;
  if (m_ulStatus > ZELLLD_STATUS_LOCKED) m_ulStatus = ZELLLD_STATUS_LOCKED;
  m_dwBoundary = ZELLLD_BOUNDARY_END_OF_JOB;
  m_Job.m_bFilling = false;
  m_Job.m_bReleasePending = false;
  m_AvisionScanner.m_dwCommandTimeout = m_dwReleaseTimeout;
  // A page prepared but not read yet (only its JPEG header was delivered, or the read failed
  // before the first transfer) gives the page's reservation back, a transfer is cancelled; the
  // job's reservation goes too.
  const bool bReleased = Commands().ReleaseUnit(bTransferring ? 1 : 0) && Commands().ReleaseJob();
  if (!bReleased) {
    LOG_ERROR(L"CancelOperation failed because m_AvisionScanner.ReleaseUnit(1) failed with %d",
              m_AvisionScanner.m_dwLastError);
    return m_AvisionScanner.m_dwLastError;
  }
  return LLD_ERR_OK;
}

// Input that is null, shorter than 4 bytes or names another event is ignored with LLD_ERR_OK. For
// the close event the channel goes first, then the button thread; LLD_ERR_UNEXPECTED means the
// thread did not end in time.
DWORD CZELAVisionLLD::SessionStateChanged(const BYTE* pIn, size_t stSizeIn) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"SessionStateChanged");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pIn = 0x%X, stSizeIn = %d", TraceAddress(pIn),
                    static_cast<int>(stSizeIn));
  dwResult = [&]() -> DWORD {
    if (pIn == nullptr || stSizeIn < 4) return LLD_ERR_OK;
    DWORD dwEvent = 0;
    std::memcpy(&dwEvent, pIn, 4);
    if (dwEvent != ZELLLD_SESSION_EVENT_CLOSE_CHANNEL) return LLD_ERR_OK;
    if (m_bReopenDevice && ChannelIsOpen()) m_ScannerDevice.Close();
    std::lock_guard lock(g_csDriverState);
    if (g_bButtonThreadRunning && StopButtonThread()) return LLD_ERR_UNEXPECTED;
    return LLD_ERR_OK;
  }();
  return dwResult;
}

bool CZELAVisionLLD::LoadOldLLDSyncObject() {
  if (m_hOldLLDSyncObject == nullptr) {
    const std::wstring name = m_strOldLLDSyncName + DevicePathLettersAndDigits(m_strDevicePath);
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), TRUE};
    // An auto-reset event that starts signalled serves as a lock: signalled means free, a wait
    // takes it and SetEvent() gives it back. If the event already exists, CreateEventW() opens it
    // and ignores the initial state.
    m_hOldLLDSyncObject = CreateEventW(&sa, FALSE, TRUE, name.c_str());
    if (m_hOldLLDSyncObject == nullptr) m_hOldLLDSyncObject = OpenEventW(EVENT_ALL_ACCESS, TRUE, name.c_str());
  }
  return m_hOldLLDSyncObject != nullptr;
}

bool CZELAVisionLLD::UnLoadOldLLDSyncObject() {
  UnlockOldLLDSyncObject();
  if (m_hOldLLDSyncObject != nullptr) {
    CloseHandle(m_hOldLLDSyncObject);
    m_hOldLLDSyncObject = nullptr;
  }
  return true;
}

bool CZELAVisionLLD::LockOldLLDSyncObject(DWORD dwTimeout) {
  if (m_hOldLLDSyncObject == nullptr) return false;
  // The wait runs outside g_csDriverState, so a long one does not hold up other users of that
  // lock; only the record of the holder is written under it.
  if (WaitWithMessagePump(m_hOldLLDSyncObject, dwTimeout) != WAIT_OBJECT_0) return false;
  std::lock_guard lock(g_csDriverState);
  g_bOldLLDLockHeld = true;
  g_pOldLLDLockHolder = this;
  return true;
}

bool CZELAVisionLLD::UnlockOldLLDSyncObject() {
  // Only the object that took the event gives it back: another object of the process may be
  // holding the session.
  std::lock_guard lock(g_csDriverState);
  // An object that is not the holder gets false and signals nothing, so callers need not check
  // first. A needless SetEvent() would free a lock that someone else holds.
  if (!g_bOldLLDLockHeld || g_pOldLLDLockHolder != this || m_hOldLLDSyncObject == nullptr) return false;
  SetEvent(m_hOldLLDSyncObject);
  g_bOldLLDLockHeld = false;
  g_pOldLLDLockHolder = nullptr;
  return true;
}
