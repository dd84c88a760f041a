// The scanner object of one client (or the service's own scanner): its own load of the driver,
// its own device session, its lock state and its shared buffers. Virtual operations in slot
// order: raw_LockScanner, raw_UnlockScanner, raw_Control, raw_Read, SessionStateChanged, the
// worker body, GetOwnerProcessId, GetSessionId, GetParent, SetButtonsEnabled, DeviceEvent, the
// log operations, Connect, Disconnect, ReadDisableButtons.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "common/log/LogInterface.h"
#include "interfaces/LLDExports.h"
#include "interfaces/ZelControlCodes.h"
#include "servers/rastermm/RasterMM.h"
#include "halsvc/HALScannerParent.h"
#include "halsvc/ScannerLock.h"
#include "halsvc/ScannerReadClasses.h"
#include "platform/base/Bstr.h"
#include "platform/base/Variant.h"
#include "platform/module/Module.h"
#include "platform/sync/CriticalSection.h"

namespace lmn45::halsvc {

class CZELHALScannerBase;

// The process-wide read-in-progress mark: set by a read, with the reading object and its owner
// process id. Only the object that set it clears it (its unlock, close or end), whatever its
// owner process id has become since: a mark that no object would clear would keep every open
// busy until the service restarts.
class ReadInProgressMark {
 public:
  static void Set(const CZELHALScannerBase* reader, DWORD processId);
  static bool IsSet();
  // Clears the mark when the reader set it.
  static void ClearFor(const CZELHALScannerBase* reader);
};

class CZELHALScannerBase : public CLogClient {
 public:
  CZELHALScannerBase(IHALScannerParent* parent, const std::wstring& symbolicName, const std::wstring& driverFileName,
                     bool own);
  ~CZELHALScannerBase() override;
  CZELHALScannerBase(const CZELHALScannerBase&) = delete;
  CZELHALScannerBase& operator=(const CZELHALScannerBase&) = delete;

  virtual HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout);
  virtual HRESULT raw_UnlockScanner(LONG* lpStatus);
  virtual HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut);
  virtual HRESULT raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary);
  virtual HRESULT SessionStateChanged(DWORD eventCode);
  virtual DWORD WorkerBody();
  virtual DWORD GetOwnerProcessId();
  virtual DWORD GetSessionId();
  virtual IHALScannerParent* GetParent();
  virtual void SetButtonsEnabled(bool enabled);
  virtual void DeviceEvent(DWORD eventType, const std::wstring& interfaceName);
  virtual bool Connect();
  virtual void Disconnect();
  virtual DWORD ReadDisableButtons(const std::wstring& shortName);

  bool HasDriver() const { return m_hDriver != nullptr; }
  bool IsOpen() const { return m_bOpen != 0; }
  bool IsLocked() const { return m_bLocked != 0; }
  bool IsOwn() const { return m_bOwn; }
  bool ButtonsEnabled() const { return m_bButtonsEnabled.load(); }
  // The own scanner: the device key (below HKLM) and the executable's Windows path, which its
  // worker's event names and the clean-up of stale copies are taken from.
  void SetOwnContext(const std::wstring& deviceKey, const std::wstring& modulePath);
  // A worker exists: running, or left running after it did not end in time.
  bool WorkerRuns() const { return m_hWorkerThread != nullptr; }
  // The worker did not end when it was told to and still runs: it keeps its driver session
  // and the driver, and the scanner object must outlive it.
  bool WorkerLeftRunning();
  // A client scanner after a call on it has returned: tells the driver the session events that
  // the call kept waiting (SessionStateChanged).
  void DeliverQueuedSessionEvents();

 protected:
  // One driver call with the device handle (or none), one at a time (DriverCalls.h); the
  // driver's strings are freed.
  BOOL CallDriver(void* handle, DWORD code, const wchar_t* strIn, BYTE* in, size_t inSize, BYTE* out, size_t* outSize,
                  std::wstring* result);
  // Opens the device (ZELLLD_CC_OPEN) once; true when open.
  bool OpenDevice();
  // Unlocks (when locked) and closes (when open), logging as the release does.
  void CloseDevice(bool logging);

  IHALScannerParent* m_pParent;
  std::atomic<DWORD> m_dwOwnerProcessId{0};  // read by the reaping of other threads
  DWORD m_dwConsoleSessionId = 0xFFFFFFFFu;
  DWORD m_bLocked = 0;
  std::atomic<bool> m_bButtonsEnabled{true};
  ScannerLock m_csScanner{[this] { return TellDriverQueuedEvents(); }};
  std::map<std::wstring, HANDLE> m_sharedBuffers;
  HMODULE m_hDriver = nullptr;
  LLDControlFunction m_pControl = nullptr;
  LLDReadFunction m_pRead = nullptr;
  DWORD m_bOpen = 0;
  ULONGLONG m_hDevice = 0;
  std::wstring m_strSymbolicName;
  std::wstring m_strDriverFileName;
  bool m_bOwn;

  // The control dispatch's own parts (ScannerControl*.cpp).
  HRESULT ControlOpen(BSTR strXMLIn);
  HRESULT ControlClose();
  HRESULT ControlAllocateRasterBlocks(BSTR strXMLIn, BSTR* pstrXMLOut);
  HRESULT ControlAllocateSharedBuffer(BSTR strXMLIn);
  HRESULT ControlReleaseSharedBuffer(BSTR strXMLIn);
  HRESULT ControlPassThrough(BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut);
  HRESULT ControlExtractHelp(BSTR strXMLIn);
  _com_ptr_t<IRasterBlocks> m_pRasterBlocks;
  ReadClassObjects m_readClasses;  // what raw_Read creates its objects from

  // The own scanner's button worker (ButtonPollSession.cpp).
  std::recursive_mutex m_workerLock;  // serialises the worker's start and stop
  HANDLE m_hWorkerThread = nullptr;
  HANDLE m_hWorkerStop = nullptr;
  HANDLE m_hWorkerReady = nullptr;
  std::atomic<bool> m_bWorkerRunning{false};
  std::wstring m_strDeviceKey;
  std::wstring m_strModulePath;

 private:
  // Hands the events queued on the scanner lock to the driver, oldest first (lock held).
  HRESULT TellDriverQueuedEvents();
  void StartWorker();
  void StopWorker();
  // Tells the worker to stop and waits for it, bounded; false when it still runs: it is left
  // running with its driver session.
  bool EndWorker();
  // The worker has ended: its handles closed, its session closed (and the driver freed after a
  // start that failed).
  void FinishWorker();
  bool m_bWorkerLeft = false;
  bool m_bFreeDriverAfterWorker = false;
};

// Every scanner object of the system: the base with the LCD language.
class CZELHALScanner : public CZELHALScannerBase {
 public:
  CZELHALScanner(IHALScannerParent* parent, const std::wstring& symbolicName, const std::wstring& driverFileName,
                 bool own)
      : CZELHALScannerBase(parent, symbolicName, driverFileName, own) {}
  // A worker that still runs is stopped before the members it uses go. One that was left
  // running needs the object to the end: the service module does not delete such an object.
  ~CZELHALScanner() override {
    if (WorkerRuns()) SessionStateChanged(0);
  }

  // The base's dispatch, then the LCD language steps (ScannerLcdControl.cpp).
  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override;

  DWORD m_dwLcdLanguage = 0;  // a LANGID, 0 = none

  // The worker body: the button thread (ButtonPollThread.cpp).
  DWORD WorkerBody() override { return ButtonPollThread(); }
  DWORD ButtonPollThread();
  // Brings the device's LCD profile list up to date (LcdProfiles.cpp); changed is in and out.
  void UpdateLcdProfiles(bool& changed);

  // The worker's: the device's FriendlyName, read from the device key while it is empty.
  std::wstring m_strFriendlyName;
};

}  // namespace lmn45::halsvc
