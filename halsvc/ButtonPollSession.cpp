// Session, power and device events as a scanner object sees them: a client scanner passes them
// to its driver; the own scanner starts its button worker on an arrival or resume and stops it
// on a stop, suspend or removal.
#include "common/utils/WinUtils.h"
#include "halsvc/DriverResult.h"
#include "halsvc/ZELHALScannerBase.h"

#include "halsvc/DriverCalls.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/thread/TestPoint.h"
#include "platform/thread/Thread.h"

namespace lmn45::halsvc {
namespace {

constexpr DWORD kWorkerWaitMs = 60000;
constexpr DWORD kResumeNotice = 0x4112;
constexpr wchar_t kScannerInUseText[] = L"The scanner is in use by another application.";

bool StartsWorker(DWORD code) { return code == 0x8000 || code == 0x4006 || code == 0x4012; }
bool StopsWorker(DWORD code) { return code == 0 || code == 0x4004 || code == 0x8004; }

DWORD WorkerThreadProc(LPVOID parameter) { return static_cast<CZELHALScannerBase*>(parameter)->WorkerBody(); }

void CloseAndForget(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

void CZELHALScannerBase::SetOwnContext(const std::wstring& deviceKey, const std::wstring& modulePath) {
  m_strDeviceKey = deviceKey;
  m_strModulePath = modulePath;
}

HRESULT CZELHALScannerBase::SessionStateChanged(DWORD eventCode) {
  if (m_bOwn) {
    std::lock_guard<std::recursive_mutex> guard(m_workerLock);
    // A worker left running that has ended since is finished first, so that a start runs anew.
    if (m_bWorkerLeft && WaitForSingleObject(m_hWorkerThread, 0) == WAIT_OBJECT_0) FinishWorker();
    if (StartsWorker(eventCode) && !m_hWorkerThread) StartWorker();
    if (StopsWorker(eventCode) && m_hWorkerThread && !m_bWorkerLeft) StopWorker();
    if (eventCode == 0x4006 || eventCode == 0x4012) {
      EnterCriticalSection(&m_csScanner);
      if (m_hDevice != 0) {
        DWORD notice = kResumeNotice;
        CallDriver(reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice)), ZELLLD_CC_SESSION_STATE_CHANGED,
                   nullptr, reinterpret_cast<BYTE*>(&notice), sizeof(notice), nullptr, nullptr, nullptr);
      }
      LeaveCriticalSection(&m_csScanner);
    }
    return S_OK;
  }
  if (!HasDriver()) return S_OK;
  // The event comes on the service control thread, which holds the client list meanwhile. The
  // client's apartment thread holds this lock through its open, close and every driver read, which
  // can wait for the device and dispatch the client's other calls meanwhile (some take the client
  // list). So the event does not wait for the lock: it is queued on it, and whoever leaves the
  // lock last tells the driver, this thread at once when the lock is free.
  if (!m_csScanner.QueueEvent(eventCode)) LOG_ERROR(L"ccSessionStateChanged Failed: \"%s\"", kScannerInUseText);
  if (!TryEnterCriticalSection(&m_csScanner)) return S_OK;
  return m_csScanner.Leave();
}

HRESULT CZELHALScannerBase::TellDriverQueuedEvents() {
  HRESULT hr = S_OK;
  DWORD code = 0;
  while (m_csScanner.TakeEvent(&code)) {
    if (m_hDevice == 0) continue;  // no device session to tell
    std::wstring result;
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
    BOOL told = FALSE;
    {
      // A call (of any object) is in the driver: the event waits for this object's next call.
      DriverEventScope turn;
      if (!turn.Held()) {
        m_csScanner.PutBackEvent(code);
        break;
      }
      told = CallDriver(handle, ZELLLD_CC_SESSION_STATE_CHANGED, nullptr, reinterpret_cast<BYTE*>(&code),
                        sizeof(code), nullptr, nullptr, &result);
    }
    if (told) continue;
    // A call of this object that runs without the lock (a lock waiting for the device, a
    // control code) has the device: the event waits for that call's end.
    if (ResultErrorCode(result) == LLD_ERR_IN_USE) {
      lmn45::platform::TestPoint("SessionEvent.Refused");
      m_csScanner.PutBackEvent(code);
      break;
    }
    LOG_ERROR(L"ccSessionStateChanged Failed: \"%s\"", result.c_str());
    hr = ZELHAL_RESULT_LLD_FAILED;
  }
  return hr;
}

void CZELHALScannerBase::DeliverQueuedSessionEvents() { m_csScanner.DeliverAfterCall(); }

bool CZELHALScannerBase::WorkerLeftRunning() {
  std::lock_guard<std::recursive_mutex> guard(m_workerLock);
  return m_bWorkerLeft && WaitForSingleObject(m_hWorkerThread, 0) != WAIT_OBJECT_0;
}

void CZELHALScannerBase::StartWorker() {
  m_hWorkerStop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hWorkerReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Connect();
  ResetEvent(m_hWorkerStop);
  ResetEvent(m_hWorkerReady);
  m_bWorkerRunning = true;
  m_hWorkerThread = CreateThread(nullptr, 0, &WorkerThreadProc, this, 0, nullptr);
  if (m_hWorkerThread && WaitWithMessagePump(m_hWorkerReady, kWorkerWaitMs) == WAIT_OBJECT_0 && m_bWorkerRunning)
    return;
  LOG_ERROR(L"SessionStateChanged: the button worker did not start");
  // From now on the own scanner has no driver: a later start runs a worker without a device.
  m_bFreeDriverAfterWorker = true;
  if (!m_hWorkerThread || EndWorker()) FinishWorker();
}

void CZELHALScannerBase::StopWorker() {
  if (EndWorker()) FinishWorker();
}

bool CZELHALScannerBase::EndWorker() {
  SetEvent(m_hWorkerStop);
  // The worker ends at its next turn. A thread cannot be ended from outside here: one that is
  // held in a driver call past the bound is left running, with its driver session and the
  // driver, to the end of the process (or until it ends after all), and the stop goes on.
  if (WaitWithMessagePump(m_hWorkerThread, kWorkerWaitMs) == WAIT_OBJECT_0) return true;
  LOG_ERROR(L"SessionStateChanged: the button worker did not end in %u ms; it is left running with its session",
            kWorkerWaitMs);
  m_bWorkerLeft = true;
  return false;
}

void CZELHALScannerBase::FinishWorker() {
  m_bWorkerLeft = false;
  CloseAndForget(m_hWorkerThread);
  CloseAndForget(m_hWorkerStop);
  CloseAndForget(m_hWorkerReady);
  Disconnect();
  if (!m_bFreeDriverAfterWorker) return;
  m_bFreeDriverAfterWorker = false;
  EnterCriticalSection(&m_csScanner);
  m_pControl = nullptr;
  m_pRead = nullptr;
  if (m_hDriver) FreeLibrary(m_hDriver);
  m_hDriver = nullptr;
  LeaveCriticalSection(&m_csScanner);
}

}  // namespace lmn45::halsvc
