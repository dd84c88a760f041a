// The service module of one instance: its identity, the scanner objects of all clients, the
// service's own scanner, the device's power-on event, the service control handler, the main
// loop that dispatches the clients' COM calls and reaps the scanners of dead clients.
// Virtual operations in slot order: ReleaseScanner, ReapDeadClients, DisableButtonPolling,
// EnableButtonPolling (the scanners' parent), the log operations, ForwardDeviceEvent,
// NotifyAllLLDs, UpdateButtonPolling.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "common/log/LogInterface.h"
#include "halsvc/HALScannerParent.h"
#include "halsvc/InstanceIdentity.h"
#include "halsvc/ZELHALScannerBase.h"
#include "platform/services/Services.h"
#include "platform/sync/CriticalSection.h"

namespace lmn45::halsvc {

inline constexpr DWORD kNoButtonPollValue = 17527;
inline constexpr DWORD kReapIntervalMs = 2000;
inline constexpr DWORD kAcceptedControls = 0xE7;

// The still-image class of device interfaces.
inline constexpr GUID GUID_DEVINTERFACE_IMAGE = {
    0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

// NoButtonPoll under HKLM "software\Kestrelon\ZEL", 0 when absent.
DWORD ReadNoButtonPoll();

class CZELHALServiceModuleT : public IHALScannerParent, public CLogClient {
 public:
  explicit CZELHALServiceModuleT(const InstanceIdentity& identity);
  virtual ~CZELHALServiceModuleT();
  CZELHALServiceModuleT(const CZELHALServiceModuleT&) = delete;
  CZELHALServiceModuleT& operator=(const CZELHALServiceModuleT&) = delete;

  // IHALScannerParent
  void ReleaseScanner() override;
  void ReapDeadClients() override;
  void DisableButtonPolling(CZELHALScannerBase* scanner, DWORD processId) override;
  void EnableButtonPolling(CZELHALScannerBase* scanner) override;

  virtual void ForwardDeviceEvent(DWORD eventType, const std::wstring& interfaceName, REFCLSID instanceClsid);
  virtual void NotifyAllLLDs(DWORD eventCode);
  // On the main thread: the client scanners' session events that wait for the driver are offered
  // again (each scanner's lock and the driver's only where they are free).
  void OfferQueuedSessionEvents();
  virtual void UpdateButtonPolling();

  // The service's entry from the dispatcher, and the run as a plain local server.
  void ServiceMain(DWORD argc, LPWSTR* argv);
  int RunLocalServer();

  BOOL RegisterHandlers();
  DWORD HandlerEx(DWORD control, DWORD eventType, LPVOID eventData);
  BOOL ConsoleHandlerRoutine(DWORD ctrlType);
  // Whether a device-interface name names this instance's device.
  bool DeviceEventMatches(const std::wstring& interfaceName) const;
  bool IsOnLine();
  void InitializeSecurity();
  // Runs until WM_QUIT or the stop event; reaps every 2000 ms, input or not.
  void RunMainLoop();

  // The power-on event: created (not signalled) from SymbolicName; false without a name.
  bool CreateOnlineEvent();
  void CloseOnlineEvent();
  // Creates the own scanner unless NoButtonPoll says otherwise.
  void CreateOwnScanner(DWORD noButtonPoll);
  void ReleaseOwnScanner();

  // Deletes a scanner that a client part has released: at once, or, while the calling thread
  // reaps, once its reaping has let the client list go.
  void DeleteReleasedScanner(CZELHALScanner* scanner);

  // Client scanners, kept by the client objects.
  void AddClientScanner(CZELHALScannerBase* scanner);
  void RemoveClientScanner(CZELHALScannerBase* scanner);
  size_t ClientCount();
  // The client list's lock (recursive), for a client's release that must not overlap another.
  void LockClientList() { EnterCriticalSection(&m_csClients); }
  void UnlockClientList() { LeaveCriticalSection(&m_csClients); }

  // An event-log line with the service name as source (also printed when not a service).
  void LogEvent(const std::wstring& text);

  const InstanceIdentity& Identity() const { return m_identity; }
  HANDLE StopEvent() const { return m_hStopEvent; }
  HANDLE OnlineEvent() const { return m_hOnlineEvent; }
  CZELHALScannerBase* OwnScanner() const { return m_pOwnScanner; }
  DWORD MainThreadId() const { return m_dwMainThreadId.load(); }
  // The status as last set (a copy: the control handler's thread reports it meanwhile).
  SERVICE_STATUS Status() const;

  // The module of the process (the class objects reach it through this).
  static CZELHALServiceModuleT* Instance();

 protected:
  void SetServiceStatusState(DWORD state);
  void SetServiceExitCode(DWORD code);
  // Reports the status to the manager, when the handler is registered (status lock held).
  void ReportStatus();
  // Registers the instance's class object (suspended): CoRegisterClassObject's result, or
  // CLASS_E_CLASSNOTAVAILABLE when none of the classes matches.
  HRESULT RegisterClassObject();
  // Revokes it: the revocation's result (S_OK when nothing is registered).
  HRESULT RevokeClassObject();
  // Before the main loop: the security set-up (service), the class object registered,
  // RUNNING reported (service, from START_PENDING), the class resumed; a failure there revokes
  // the class. Its result.
  HRESULT PreLoop();
  // The pre-loop, the main loop when the pre-loop succeeded, and the revocation: the run's
  // result, the pre-loop's failure or else the revocation's result.
  HRESULT RunLoopAndRevoke();

  InstanceIdentity m_identity;
  CRITICAL_SECTION m_csClients;
  std::list<CZELHALScannerBase*> m_clients;
  CZELHALScanner* m_pOwnScanner = nullptr;
  HANDLE m_hOnlineEvent = nullptr;
  HDEVNOTIFY m_hDeviceNotify = nullptr;
  HANDLE m_hStopEvent = nullptr;
  std::atomic<DWORD> m_dwMainThreadId{0};  // set by the main thread, read by the control handler
  CRITICAL_SECTION m_csPolling;
  std::list<CZELHALScannerBase*> m_disabledPolling;
  std::map<CZELHALScannerBase*, DWORD> m_pollingProcessIds;
  std::map<CZELHALScannerBase*, DWORD> m_pollingSessionIds;
  // The status and its handle: set on the service's main thread, reported on the control
  // handler's thread too.
  mutable std::mutex m_statusLock;
  SERVICE_STATUS m_status{};
  SERVICE_STATUS_HANDLE m_hStatus = nullptr;
  bool m_bService = false;
  DWORD m_dwClassCookie = 0;
  HANDLE m_hShutdownEvent = nullptr;  // plain local server: the last object is gone
};

}  // namespace lmn45::halsvc
