/*
 * Loads one scanner object's driver library and runs its device session: open, lock, unlock and
 * close. Driver commands go through CallDriver to the Control entry point found at construction,
 * so after a failed load HasDriver stays false and locking, unlocking and connecting fail.
 * OpenDevice stores the handle that later commands pass along, while m_bOpen and m_bLocked record
 * what must still be undone, the lock before the session. The public lock, unlock, connect and
 * disconnect methods guard this state with m_csScanner; the read mark is shared by all scanner
 * objects of the process and has its own mutex.
 */
#include "halsvc/ZELHALScannerBase.h"

#include <mutex>

#include "halsvc/DriverCalls.h"
#include "halsvc/DriverResult.h"
#include "halsvc/ScannerControlCalls.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"
#include "platform/base/Handle.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/session/Session.h"

namespace lmn45::halsvc {
namespace {

std::mutex g_readMarkLock;
bool g_readInProgress = false;
// Used only for comparing addresses, never dereferenced.
const CZELHALScannerBase* g_reader = nullptr;
DWORD g_readProcessId = 0;

constexpr DWORD kSessionClosing = 0x8024;
constexpr int kOpenTries = 10;
constexpr DWORD kOpenRetryMs = 500;

}  // namespace

// A later Set replaces the earlier reader, whose own ClearFor then does nothing.
void ReadInProgressMark::Set(const CZELHALScannerBase* reader, DWORD processId) {
  std::lock_guard<std::mutex> guard(g_readMarkLock);
  g_readInProgress = true;
  g_reader = reader;
  g_readProcessId = processId;
}

bool ReadInProgressMark::IsSet() {
  std::lock_guard<std::mutex> guard(g_readMarkLock);
  return g_readInProgress;
}

void ReadInProgressMark::ClearFor(const CZELHALScannerBase* reader) {
  std::lock_guard<std::mutex> guard(g_readMarkLock);
  if (g_reader != reader) return;
  g_readInProgress = false;
  g_reader = nullptr;
  g_readProcessId = 0;
}

CZELHALScannerBase::CZELHALScannerBase(IHALScannerParent* parent, const std::wstring& symbolicName,
                                       const std::wstring& driverFileName, bool own)
    : CLogClient(LOGNAME_HAL_SCANNER_BASE),
      m_pParent(parent),
      m_strSymbolicName(symbolicName),
      m_strDriverFileName(driverFileName),
      m_bOwn(own) {
  CoFreeUnusedLibraries();
  LOG_INFO(L"Attempting to load LLD named %s", m_strDriverFileName.c_str());
  // Each object holds its own reference on the library, given back by the destructor's
  // FreeLibrary. A failure is only logged here; callers learn of it through HasDriver.
  m_hDriver = LoadLibraryW(m_strDriverFileName.c_str());
  if (m_hDriver) {
    m_pControl = reinterpret_cast<LLDControlFunction>(GetProcAddress(m_hDriver, "Control"));
    if (!m_pControl) LOG_ERROR(L"Failed to import Control function, GetLastError=0x%08X", GetLastError());
    m_pRead = reinterpret_cast<LLDReadFunction>(GetProcAddress(m_hDriver, "Read"));
    if (!m_pRead) LOG_ERROR(L"Failed to import Read function, GetLastError=0x%08X", GetLastError());
    // One missing export counts as a failed load, so HasDriver being true means that both pointers
    // were found.
    if (!m_pControl || !m_pRead) {
      FreeLibrary(m_hDriver);
      m_hDriver = nullptr;
      m_pControl = nullptr;
      m_pRead = nullptr;
    }
  } else {
    LOG_ERROR(L"Failed to Load LLD Name: %s, GetLastError=0x%08X", m_strDriverFileName.c_str(), GetLastError());
  }
}

CZELHALScannerBase::~CZELHALScannerBase() {
  for (auto& [name, handle] : m_sharedBuffers) {
    LOG_INFO(L"Closing orphaned MMFile: %s", name.c_str());
    CloseHandle(handle);
  }
  m_sharedBuffers.clear();
  // Must run while m_pControl and the library are still there, because it may call the driver.
  CloseDevice(true);
  // CloseDevice clears the mark only when the scanner was locked; this covers a mark left on an
  // unlocked one.
  ReadInProgressMark::ClearFor(this);
  m_pControl = nullptr;
  m_pRead = nullptr;
  if (m_hDriver) FreeLibrary(m_hDriver);
  m_hDriver = nullptr;
}

BOOL CZELHALScannerBase::CallDriver(void* handle, DWORD code, const wchar_t* strIn, BYTE* in, size_t inSize,
                                    BYTE* out, size_t* outSize, std::wstring* result) {
  DriverCallScope oneAtATime(code);
  return CallLLDControl(m_pControl, handle, code, strIn, nullptr, in, inSize, out, outSize, result);
}

void CZELHALScannerBase::CloseDevice(bool logging) {
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
  if (m_bLocked) {
    // The flag drops before the driver is asked and stays down if the driver refuses, so a second
    // CloseDevice does not repeat the command. The same holds for m_bOpen below.
    m_bLocked = 0;
    ReadInProgressMark::ClearFor(this);
    if (logging) LOG_INFO(L"Attempting to close the scanner: %s", m_strSymbolicName.c_str());
    if (!CallDriver(handle, ZELLLD_CC_UNLOCK, nullptr, nullptr, 0, nullptr, nullptr, nullptr) && logging)
      LOG_ERROR(L"Failed to unlock scanner");
  }
  if (m_bOpen) {
    m_bOpen = 0;
    if (logging) LOG_INFO(L"Attempting to close the scanner: %s", m_strSymbolicName.c_str());
    if (!CallDriver(handle, ZELLLD_CC_CLOSE, nullptr, nullptr, 0, nullptr, nullptr, nullptr) && logging)
      LOG_ERROR(L"Failed to disconnect scanner");
    m_hDevice = 0;
  }
}

bool CZELHALScannerBase::OpenDevice() {
  ULONGLONG handle = 0;
  size_t size = sizeof(handle);
  // The driver writes the handle into a 64-bit buffer whatever the pointer size. If the call
  // fails, m_hDevice and m_bOpen keep their former values.
  if (!CallDriver(nullptr, ZELLLD_CC_OPEN, m_strSymbolicName.c_str(), nullptr, 0, reinterpret_cast<BYTE*>(&handle),
                  &size, nullptr))
    return false;
  m_hDevice = handle;
  m_bOpen = 1;
  return true;
}

HRESULT CZELHALScannerBase::raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) {
  if (lPID == 0 || !lpStatus) return E_INVALIDARG;
  EnterCriticalSection(&m_csScanner);
  HRESULT hr = E_FAIL;
  *lpStatus = 0;
  bool callDriver = false;
  if (!HasDriver()) {
    hr = E_FAIL;
  } else if (m_bLocked) {
    hr = S_OK;
    // No driver call is needed, but the owner changes: locked for process 100, a call with 200
    // returns S_OK and leaves 200 as owner.
    m_dwOwnerProcessId = static_cast<DWORD>(lPID);
  } else if (WTSGetActiveConsoleSessionId() != m_dwConsoleSessionId) {
    // Locking is refused unless this scanner's session is the active console session. The member
    // starts as 0xFFFFFFFF, so until it is set a lock reports busy whenever a console session is
    // attached.
    hr = ZELHAL_RESULT_BUSY;
  } else {
    callDriver = true;
  }
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
  // The driver's lock waits (dispatching the client's other calls) up to the time-out: the scanner
  // lock is not held meanwhile, so the control thread, which takes the client list and then
  // each scanner lock, never waits for a call that in turn waits for the client list.
  if (callDriver) {
    LeaveCriticalSection(&m_csScanner);
    std::wstring result;
    DWORD timeout = dwTimeout;
    BOOL locked = CallDriver(handle, ZELLLD_CC_LOCK, nullptr, reinterpret_cast<BYTE*>(&timeout), sizeof(timeout),
                             nullptr, nullptr, &result);
    EnterCriticalSection(&m_csScanner);
    m_bLocked = locked ? 1 : 0;
    if (locked) {
      hr = S_OK;
      m_dwOwnerProcessId = static_cast<DWORD>(lPID);
    } else {
      // Error code 0x8008 in the driver's result becomes the busy result; any other failure stays
      // E_FAIL.
      if (ResultErrorCode(result) == 0x8008u) hr = ZELHAL_RESULT_BUSY;
    }
  }
  LOG_INFO(L"LockScanner Exit. lpStatus = [0x%08X]", static_cast<DWORD>(*lpStatus));
  LeaveCriticalSection(&m_csScanner);
  return hr;
}

HRESULT CZELHALScannerBase::raw_UnlockScanner(LONG* lpStatus) {
  if (!lpStatus) return E_INVALIDARG;
  EnterCriticalSection(&m_csScanner);
  HRESULT hr = E_FAIL;
  *lpStatus = 0;
  if (HasDriver()) {
    // Unlocking a scanner that is not locked succeeds without a driver call.
    if (!m_bLocked) {
      hr = S_OK;
    } else {
      // Cleared before the driver answers, so the mark is gone even when the unlock fails.
      ReadInProgressMark::ClearFor(this);
      void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
      if (CallDriver(handle, ZELLLD_CC_UNLOCK, nullptr, nullptr, 0, nullptr, nullptr, nullptr)) {
        hr = S_OK;
        // Reset only on success, unlike in CloseDevice: after a failure the scanner still counts
        // as locked and the caller can try again.
        m_bLocked = 0;
      }
    }
  }
  LeaveCriticalSection(&m_csScanner);
  return hr;
}


// Read without the scanner lock, as the member is atomic. Unlocking and closing leave the last
// owner's id in place.
DWORD CZELHALScannerBase::GetOwnerProcessId() { return m_dwOwnerProcessId; }
DWORD CZELHALScannerBase::GetSessionId() { return m_dwConsoleSessionId; }
IHALScannerParent* CZELHALScannerBase::GetParent() { return m_pParent; }

bool CZELHALScannerBase::Connect() {
  EnterCriticalSection(&m_csScanner);
  bool open = m_bOpen != 0;
  // Makes up to ten attempts with 500 ms after each failed one, so a device that never opens costs
  // at least 5 seconds, with m_csScanner held throughout. An open device or a missing driver skips
  // the loop.
  for (int attempt = 0; !open && HasDriver() && attempt < kOpenTries; ++attempt) {
    open = OpenDevice();
    if (!open) Sleep(kOpenRetryMs);
  }
  LeaveCriticalSection(&m_csScanner);
  return open;
}

void CZELHALScannerBase::Disconnect() {
  EnterCriticalSection(&m_csScanner);
  if (m_bOpen) {
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
    // The session notice needs a device handle and must go out before the close ends the session.
    // The results of both calls are ignored, and the object counts as closed either way.
    if (m_hDevice != 0) {
      DWORD code = kSessionClosing;
      CallDriver(handle, ZELLLD_CC_SESSION_STATE_CHANGED, nullptr, reinterpret_cast<BYTE*>(&code), sizeof(code), nullptr,
                 nullptr, nullptr);
    }
    CallDriver(handle, ZELLLD_CC_CLOSE, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    m_bOpen = 0;
    m_hDevice = 0;
  }
  LeaveCriticalSection(&m_csScanner);
}

}  // namespace lmn45::halsvc
