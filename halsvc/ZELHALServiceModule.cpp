/*
 * Runs one instance of a scanner service, either under the service control manager (ServiceMain)
 * or as a plain COM local server (RunLocalServer). Both make the device's power-on event, register
 * one class object and stay in RunMainLoop, which dispatches COM calls and regularly reaps
 * scanners whose client process has ended. HandlerEx turns service controls into event codes for
 * the service's own scanner and the client scanners. One critical section guards the client list,
 * another the button-polling records; where both are held here, the client list's is taken first.
 */
#include "halsvc/ZELHALServiceModule.h"

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <thread>
#include <vector>

#include "common/utils/WinUtils.h"
#include "halsvc/DriverCalls.h"
#include "halsvc/UsbSerialNumber.h"
#include "halsvc/ZELHALClasses.h"
#include "lld/driver/NamedObjectNames.h"
#include "platform/base/Handle.h"
#include "platform/com/Com.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/devices/SetupApi.h"
#include "platform/eventlog/EventLog.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/security/Acl.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/security/Token.h"
#include "platform/services/DeviceNotification.h"
#include "platform/session/Session.h"
#include "platform/sync/Sync.h"
#include "platform/system/ConsoleControl.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"
#include "platform/clock/Clock.h"

namespace lmn45::halsvc {
namespace {

// Set by the constructor and cleared by the destructor; it serves callbacks that carry no context
// pointer, such as the console handler and posted calls.
CZELHALServiceModuleT* g_module = nullptr;

// The scanners that the calling thread's reaping releases, deleted once it has let the client
// list go (null while it does not reap).
thread_local std::vector<CZELHALScanner*>* t_doomedScanners = nullptr;

// The main loop's thread while it runs (0: none), which offers the session events that found the
// driver's lock taken again once a call lets it go.
std::atomic<DWORD> g_offeringThread{0};

// Given to SetDriverFreedNotice by RunMainLoop. The offer is not made here but posted to the main
// loop's thread; with no loop running (thread 0) there is nobody to take it and nothing is posted.
// The module is looked up again inside the posted call because it may be gone by the time that
// runs.
void PostOfferOfQueuedEvents() {
  const DWORD thread = g_offeringThread.load();
  if (thread == 0) return;
  lmn45::platform::PostThreadCall(thread, [] {
    if (CZELHALServiceModuleT* module = CZELHALServiceModuleT::Instance()) module->OfferQueuedSessionEvents();
  });
}

// Compares one UTF-16 unit at a time, so strings of different length never match. Two empty
// strings are equal, which callers must rule out themselves where an empty name means "unknown".
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// RegisterHandlers passes the module as the context, so this path does not depend on g_module.
DWORD WINAPI_HandlerEx(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
  return static_cast<CZELHALServiceModuleT*>(context)->HandlerEx(control, eventType, eventData);
}

// The system calls this on a thread of its own and hands over no context, hence g_module. Without
// a module it answers FALSE, which leaves the event to the next handler.
BOOL ConsoleHandler(DWORD ctrlType) { return g_module ? g_module->ConsoleHandlerRoutine(ctrlType) : FALSE; }

// Own scanners whose button worker was left running in a driver call: the worker uses the
// object and its driver, so both stay to the end of the process.
void KeepToProcessEnd(CZELHALScanner* scanner) {
  // The vector is allocated and never deleted, so that no static destructor takes it apart at
  // process exit while a worker may still be running.
  static auto* kept = new std::vector<CZELHALScanner*>;
  kept->push_back(scanner);
}

// Maps codes 1 to 8 to their names: 7 gives kNames[6], WTS_SESSION_LOCK. Other codes, 0 included,
// give null, and HandlerEx then neither logs nor forwards them.
const wchar_t* SessionEventName(DWORD type) {
  static const wchar_t* const kNames[] = {L"WTS_CONSOLE_CONNECT", L"WTS_CONSOLE_DISCONNECT", L"WTS_REMOTE_CONNECT",
                                          L"WTS_REMOTE_DISCONNECT", L"WTS_SESSION_LOGON", L"WTS_SESSION_LOGOFF",
                                          L"WTS_SESSION_LOCK", L"WTS_SESSION_UNLOCK"};
  return type >= 1 && type <= 8 ? kNames[type - 1] : nullptr;
}

}  // namespace

// A value of another type, or one longer than the four bytes offered (the query then fails), also
// counts as 0, so callers cannot tell these cases from an absent value.
DWORD ReadNoButtonPoll() {
  DWORD value = 0, size = sizeof(value), type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\Kestrelon\\ZEL", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  LONG rc = RegQueryValueExW(key, L"NoButtonPoll", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

CZELHALServiceModuleT::CZELHALServiceModuleT(const InstanceIdentity& identity)
    : CLogClient(LOGNAME_HAL_SERVICE_MODULE), m_identity(identity) {
  InitializeCriticalSection(&m_csClients);
  InitializeCriticalSection(&m_csPolling);
  // The stop event is auto-reset: a set signal stays until one wait takes it, so a stop that
  // arrives before the main loop starts is still seen by its first wait.
  m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  m_status.dwCurrentState = SERVICE_STOPPED;
  g_module = this;
}

CZELHALServiceModuleT::~CZELHALServiceModuleT() {
  // Must come before the critical sections are deleted, since it enters the polling lock. After
  // ServiceMain has already released the scanner and the event, both calls find null and do
  // nothing.
  ReleaseOwnScanner();
  CloseOnlineEvent();
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
  DeleteCriticalSection(&m_csPolling);
  DeleteCriticalSection(&m_csClients);
  if (g_module == this) g_module = nullptr;
}

CZELHALServiceModuleT* CZELHALServiceModuleT::Instance() { return g_module; }

// The module is the parent handed to its own scanner, and it ends that scanner itself in
// ReleaseOwnScanner, so a release request has nothing to do here.
void CZELHALServiceModuleT::ReleaseScanner() {}

void CZELHALServiceModuleT::ReapDeadClients() {
  // Runs on whichever thread asks (the main loop, a client's apartment, the worker): a scanner
  // that a call runs on meanwhile is deleted by that call's end (CHALScannnerT). The scanners
  // of dead clients leave the list under its lock and are deleted after it is let go: their
  // unlock and close call the driver, whose lock a call may hold that in turn reaps.
  std::vector<CZELHALScanner*> doomed;
  // From here until it is set back to null, DeleteReleasedScanner on this thread collects scanners
  // instead of deleting them; other threads are not affected, as the pointer is thread-local.
  t_doomedScanners = &doomed;
  EnterCriticalSection(&m_csClients);
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    CZELHALScannerBase* scanner = *it;
    DWORD owner = scanner->GetOwnerProcessId();
    // Owner 0 means no process is recorded for the scanner, so there is nothing to test and it
    // stays.
    if (owner == 0) {
      ++it;
      continue;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner);
    // A process handle is signalled once the process has ended, so a zero wait that times out
    // means it still runs. A process that cannot be opened counts as ended.
    bool alive = process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (process) CloseHandle(process);
    if (alive) {
      ++it;
      continue;
    }
    EnterCriticalSection(&m_csPolling);
    // Polling that the dead process had switched off is given back first. The iterator moves on
    // before the call because EnableButtonPolling erases the entry from this same map; the lock it
    // enters again is recursive.
    for (auto entry = m_pollingProcessIds.begin(); entry != m_pollingProcessIds.end();) {
      CZELHALScannerBase* disabled = entry->first;
      ++entry;
      if (m_pollingProcessIds[disabled] == owner) EnableButtonPolling(disabled);
    }
    LeaveCriticalSection(&m_csPolling);
    scanner->GetParent()->ReleaseScanner();
    // The release may have taken entries off the list and made the iterator invalid, so the walk
    // starts over. It comes to an end only because each released scanner leaves the list; a
    // release that kept it there would repeat forever.
    it = m_clients.begin();
  }
  LeaveCriticalSection(&m_csClients);
  t_doomedScanners = nullptr;
  for (CZELHALScanner* scanner : doomed) delete scanner;
}

// Null is accepted. The caller gives up ownership either way and must not touch the scanner
// afterwards.
void CZELHALServiceModuleT::DeleteReleasedScanner(CZELHALScanner* scanner) {
  if (!scanner) return;
  if (t_doomedScanners)
    t_doomedScanners->push_back(scanner);
  else
    delete scanner;
}

void CZELHALServiceModuleT::DisableButtonPolling(CZELHALScannerBase* scanner, DWORD processId) {
  // Done before the polling lock is taken: reaping takes the client list's lock and then the
  // polling lock, and the opposite order could deadlock with another thread's reaping.
  ReapDeadClients();
  EnterCriticalSection(&m_csPolling);
  bool listed = false;
  for (CZELHALScannerBase* entry : m_disabledPolling) listed = listed || entry == scanner;
  // A scanner is listed once. A repeated call keeps the process and session of the first, and a
  // single EnableButtonPolling undoes them all.
  if (!listed) {
    m_disabledPolling.push_back(scanner);
    m_pollingProcessIds[scanner] = processId;
    // The console session of this moment is stored, not the client's own session.
    // UpdateButtonPolling compares it with the console session of a later moment.
    m_pollingSessionIds[scanner] = WTSGetActiveConsoleSessionId();
    if (m_pOwnScanner) m_pOwnScanner->SetButtonsEnabled(false);
  }
  LeaveCriticalSection(&m_csPolling);
}

// Harmless for a scanner that is not listed. The buttons are then worked out afresh, because other
// scanners may still hold polling off.
void CZELHALServiceModuleT::EnableButtonPolling(CZELHALScannerBase* scanner) {
  EnterCriticalSection(&m_csPolling);
  m_disabledPolling.remove(scanner);
  m_pollingProcessIds.erase(scanner);
  m_pollingSessionIds.erase(scanner);
  LeaveCriticalSection(&m_csPolling);
  UpdateButtonPolling();
}

void CZELHALServiceModuleT::UpdateButtonPolling() {
  // The own scanner is looked at under the polling lock: a client's apartment may release its
  // object while the service ends and lets the own scanner go (ReleaseOwnScanner).
  EnterCriticalSection(&m_csPolling);
  if (!m_pOwnScanner) {
    LeaveCriticalSection(&m_csPolling);
    return;
  }
  DWORD console = WTSGetActiveConsoleSessionId();
  bool enabled = true;
  // One record for the current console session is enough to keep the buttons off. With a scanner
  // recorded for session 1, they are off while session 1 has the console, on after a switch to
  // session 2, and off again on the way back.
  for (const auto& [scanner, session] : m_pollingSessionIds) enabled = enabled && session != console;
  m_pOwnScanner->SetButtonsEnabled(enabled);
  LeaveCriticalSection(&m_csPolling);
}

void CZELHALServiceModuleT::ForwardDeviceEvent(DWORD eventType, const std::wstring& interfaceName, REFCLSID) {
  // The own scanner is absent in a local server and when NoButtonPoll rules it out, so its users
  // test for null.
  if (m_pOwnScanner) m_pOwnScanner->DeviceEvent(eventType, interfaceName);
}

// One code space carries several kinds of event: 0 for the end of the service, 1 to 8 for session
// changes, 0x4000 and up for power events, and the DBT_ values from 0x8000 for the device.
void CZELHALServiceModuleT::NotifyAllLLDs(DWORD eventCode) {
  if (m_pOwnScanner) m_pOwnScanner->SessionStateChanged(eventCode);
  // Code 1 is WTS_CONSOLE_CONNECT: the console session has changed, so the recorded sessions must
  // be compared with it again.
  if (eventCode == 1) UpdateButtonPolling();
  EnterCriticalSection(&m_csClients);
  // The list's lock is held through the calls so that no other thread can remove a scanner while
  // it is being told. SessionStateChanged must therefore not wait for a thread that needs this
  // lock.
  for (CZELHALScannerBase* scanner : m_clients) scanner->SessionStateChanged(eventCode);
  LeaveCriticalSection(&m_csClients);
}

void CZELHALServiceModuleT::OfferQueuedSessionEvents() {
  EnterCriticalSection(&m_csClients);
  for (CZELHALScannerBase* scanner : m_clients) scanner->DeliverQueuedSessionEvents();
  LeaveCriticalSection(&m_csClients);
}

void CZELHALServiceModuleT::AddClientScanner(CZELHALScannerBase* scanner) {
  EnterCriticalSection(&m_csClients);
  m_clients.push_back(scanner);
  LeaveCriticalSection(&m_csClients);
}

void CZELHALServiceModuleT::RemoveClientScanner(CZELHALScannerBase* scanner) {
  EnterCriticalSection(&m_csClients);
  // Removes every entry equal to the pointer and does nothing if there is none. The scanner itself
  // is not deleted.
  m_clients.remove(scanner);
  LeaveCriticalSection(&m_csClients);
}

size_t CZELHALServiceModuleT::ClientCount() {
  EnterCriticalSection(&m_csClients);
  size_t count = m_clients.size();
  LeaveCriticalSection(&m_csClients);
  return count;
}

void CZELHALServiceModuleT::LogEvent(const std::wstring& text) {
  // When the event source cannot be opened the log line is dropped without an error; a local
  // server still prints it.
  if (HANDLE source = RegisterEventSourceW(nullptr, m_identity.serviceName.c_str())) {
    LPCWSTR strings[] = {text.c_str()};
    ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
  }
  if (!m_bService) std::fprintf(stdout, "%ls\n", text.c_str());
}

SERVICE_STATUS CZELHALServiceModuleT::Status() const {
  std::lock_guard<std::mutex> guard(m_statusLock);
  return m_status;
}

void CZELHALServiceModuleT::ReportStatus() {
  // Before RegisterHandlers has stored the handle, and in a local server, there is nothing to
  // report to; the state is then only kept in m_status.
  if (m_hStatus) SetServiceStatus(m_hStatus, &m_status);
}

void CZELHALServiceModuleT::SetServiceStatusState(DWORD state) {
  std::lock_guard<std::mutex> guard(m_statusLock);
  m_status.dwCurrentState = state;
  ReportStatus();
}

// Only stores the code. The manager learns it with the next report, which is why ServiceMain sets
// it before it reports a state.
void CZELHALServiceModuleT::SetServiceExitCode(DWORD code) {
  std::lock_guard<std::mutex> guard(m_statusLock);
  m_status.dwWin32ExitCode = code;
}

BOOL CZELHALServiceModuleT::RegisterHandlers() {
  {
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_status.dwControlsAccepted = kAcceptedControls;
  }
  // The system may call the handler from another thread as soon as it is registered, so the
  // accepted controls are filled in before, and the handle is stored under the status lock that an
  // interrogation takes.
  SERVICE_STATUS_HANDLE status = RegisterServiceCtrlHandlerExW(m_identity.serviceName.c_str(), &WINAPI_HandlerEx, this);
  {
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_hStatus = status;
  }
  if (!status) {
    LogEvent(L"HandlerEx is not installed");
    return FALSE;
  }
  if (!SetConsoleCtrlHandler(&ConsoleHandler, TRUE)) {
    LogEvent(L"ConsoleCtrlHandler is not installed");
    return FALSE;
  }
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
  // Registered on the service's status handle, so device changes arrive in HandlerEx as
  // SERVICE_CONTROL_DEVICEEVENT rather than as window messages.
  m_hDeviceNotify = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(status), &filter,
                                                DEVICE_NOTIFY_SERVICE_HANDLE);
  if (!m_hDeviceNotify) {
    LogEvent(L"DeviceNotificationHandler is not installed");
    return FALSE;
  }
  return TRUE;
}

bool CZELHALServiceModuleT::DeviceEventMatches(const std::wstring& name) const {
  if (name.empty()) return false;
  // The symbolic name is compared only if the text contains "USB" or "usb". The device instance ID
  // is compared without that condition, but an empty one matches nothing.
  bool usb = name.find(L"USB") != std::wstring::npos || name.find(L"usb") != std::wstring::npos;
  if (usb && EqualNoCase(name, m_identity.symbolicName)) return true;
  return !m_identity.deviceInstanceId.empty() && EqualNoCase(name, m_identity.deviceInstanceId);
}

DWORD CZELHALServiceModuleT::HandlerEx(DWORD control, DWORD eventType, LPVOID eventData) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      // The scanners hear of the end while the main loop still runs and before STOP_PENDING is
      // reported.
      NotifyAllLLDs(0);
      SetServiceStatusState(SERVICE_STOP_PENDING);
      // Either the message or the event ends RunMainLoop. The event also works while the main
      // thread has no message queue or its ID is still 0, when the post fails.
      PostThreadMessageW(m_dwMainThreadId, WM_QUIT, 0, 0);
      SetEvent(m_hStopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: {
      std::lock_guard<std::mutex> guard(m_statusLock);
      ReportStatus();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_SHUTDOWN:
      // Only wakes the main loop; the own scanner is told of the end later, by ReleaseOwnScanner.
      SetEvent(m_hStopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_PARAMCHANGE:
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
      return ERROR_CALL_NOT_IMPLEMENTED;
    case SERVICE_CONTROL_DEVICEEVENT: {
      // Stays empty for a record that is absent or not of the image class. An empty name matches
      // no device but is still forwarded to the own scanner.
      std::wstring name;
      auto* record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(eventData);
      if (record && record->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
          IsEqualGUID(record->dbcc_classguid, GUID_DEVINTERFACE_IMAGE))
        name = record->dbcc_name;
      bool matched = DeviceEventMatches(name);
      ForwardDeviceEvent(eventType, name, m_identity.clsid);
      if (matched && eventType == DBT_DEVICEARRIVAL) {
        // The serial number is refreshed before the power-on event is signalled and the scanners
        // are told, so whoever reacts to these comes after the update.
        UpdateDeviceSerialNumber(m_identity.deviceKey, m_identity.symbolicName);
        if (m_hOnlineEvent) SetEvent(m_hOnlineEvent);
        NotifyAllLLDs(DBT_DEVICEARRIVAL);
      } else if (matched && (eventType == DBT_DEVICEQUERYREMOVEFAILED || eventType == DBT_DEVICEREMOVECOMPLETE)) {
        if (m_hOnlineEvent) ResetEvent(m_hOnlineEvent);
        NotifyAllLLDs(eventType);
      }
      return NO_ERROR;
    }
    case SERVICE_CONTROL_POWEREVENT:
      // The offset keeps power codes apart from session codes: PBT_APMSUSPEND is 4, the same
      // number as WTS_REMOTE_DISCONNECT, and goes out as 0x4004.
      if (eventType == PBT_APMSUSPEND || eventType == PBT_APMRESUMECRITICAL || eventType == PBT_APMRESUMEAUTOMATIC)
        NotifyAllLLDs(0x4000 + eventType);
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      if (const wchar_t* text = SessionEventName(eventType)) {
        LogEvent(text);
        // Remote connects and disconnects are logged but not passed to the scanners.
        if (eventType != WTS_REMOTE_CONNECT && eventType != WTS_REMOTE_DISCONNECT) NotifyAllLLDs(eventType);
      }
      return NO_ERROR;
    default:
      LogEvent(L"Bad service request");
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

BOOL CZELHALServiceModuleT::ConsoleHandlerRoutine(DWORD ctrlType) {
  std::wstring line;
  LogEvent(FormatAlloc(line, L"ConsoleHandlerRoutine dwCtrlType:%08X", ctrlType));
  // TRUE marks the logoff as handled, so the default handler, which would end the process, does
  // not run. For other events, such as Ctrl+C, FALSE lets that handler act.
  if (ctrlType == CTRL_LOGOFF_EVENT) {
    LogEvent(L"CTRL_LOGOFF_EVENT");
    return TRUE;
  }
  return FALSE;
}

bool CZELHALServiceModuleT::IsOnLine() {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) {
    LOG_ERROR(L"SetupDiGetClassDevs FAILED with error %08X", GetLastError());
    return false;
  }
  bool found = false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  // A device whose key or value cannot be read is skipped, not taken as the end of the search. The
  // loop has no early return, so the device set is always destroyed below.
  for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE || key == nullptr) {
      LOG_ERROR(L"SetupDiOpenDevRegKey FAILED with error %08X dwIndex = %i", GetLastError(), index);
      continue;
    }
    wchar_t name[260] = {};
    // At most 259 bytes of UTF-16 text: 129 characters.
    DWORD type = 0, size = 129 * sizeof(wchar_t);
    // The buffer is zeroed and larger than the size offered, so the text is terminated even if the
    // registry data is not. A longer value makes the query fail and the device is passed over.
    LONG rc = RegQueryValueExW(key, L"SymbolicName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
      LOG_ERROR(L"RegQueryValueEx FAILED with error %08X dwIndex = %i", rc, index);
      continue;
    }
    LOG_INFO(L"IsOnLine compare '%s' vs '%s' dwIndex = %i", name, m_identity.symbolicName.c_str(), index);
    if (EqualNoCase(name, m_identity.symbolicName)) {
      LOG_INFO(L"IsOnLine found our device '%s' dwIndex = %i", name, index);
      found = true;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

void CZELHALServiceModuleT::InitializeSecurity() {
  using namespace lmn45::security;
  // The descriptor below is in absolute form and only points to the owner, the group and the
  // access list. These are static so that they outlast this call along with it.
  static SidBytes user, group;
  user = TokenUserSid();
  group = TokenPrimaryGroupSid();
  SidBytes system = WellKnownSid(WinLocalSystemSid), admins = WellKnownSid(WinBuiltinAdministratorsSid),
           users = WellKnownSid(WinAuthenticatedUserSid);
  static std::vector<BYTE> acl;
  // The buffer must hold the ACL header and one entry for each SID; if it were too small, adding
  // the last entries would fail and those accounts would be left out.
  DWORD length = sizeof(ACL);
  for (SidBytes* sid : {&system, &admins, &users}) length += AceLength(sid->data());
  acl.assign(length, 0);
  auto* list = reinterpret_cast<PACL>(acl.data());
  InitializeAcl(list, length, ACL_REVISION);
  for (SidBytes* sid : {&system, &admins, &users}) AddAccessAllowedAce(list, ACL_REVISION, COM_RIGHTS_EXECUTE, sid->data());
  static SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&descriptor, user.data(), FALSE);
  SetSecurityDescriptorGroup(&descriptor, group.data(), FALSE);
  SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
  // Process-wide and possible only once, before COM sets up security by itself; PreLoop therefore
  // calls this ahead of registering the class object.
  CoInitializeSecurity(&descriptor, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       EOAC_NONE, nullptr);
}

void CZELHALServiceModuleT::RunMainLoop() {
  m_dwMainThreadId = GetCurrentThreadId();
  g_offeringThread = GetCurrentThreadId();
  SetDriverFreedNotice(&PostOfferOfQueuedEvents);
  MSG msg;
  // The reaping runs every interval by the clock, input or not: a steady stream of calls and
  // connections does not put it off.
  ULONGLONG nextReap = GetTickCount64() + kReapIntervalMs;
  for (;;) {
    // Tried again on each pass until a name is found, as the device key may not have one yet at
    // start-up.
    if (m_identity.friendlyName.empty())
      m_identity.friendlyName = ReadDeviceKeyString(m_identity.deviceKey, L"FriendlyName");
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) break;
      DispatchMessageW(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    // The comparison keeps the unsigned difference from wrapping. With the reap due at 12000 and
    // the clock at 11500 the wait is 500 ms; at 12100 it is 0.
    const DWORD untilReap = now >= nextReap ? 0 : static_cast<DWORD>(nextReap - now);
    DWORD woke = MsgWaitForMultipleObjects(1, &m_hStopEvent, FALSE, untilReap, QS_ALLINPUT);
    // The stop event is the only handle, so WAIT_OBJECT_0 means stop; new input gives
    // WAIT_OBJECT_0 + 1 and a timeout WAIT_TIMEOUT, and both go on.
    if (woke == WAIT_OBJECT_0) break;
    if (GetTickCount64() >= nextReap) {
      ReapDeadClients();
      OfferQueuedSessionEvents();  // also by the clock, should a notice find the driver taken again
      // Counted from the end of the reaping, so a slow one is not followed at once by the next.
      nextReap = GetTickCount64() + kReapIntervalMs;
    }
  }
  // From now on nothing dispatches on this thread, so driver-freed notices must stop posting to
  // it.
  g_offeringThread = 0;
}

bool CZELHALServiceModuleT::CreateOnlineEvent() {
  std::wstring name = PowerOnEventName(m_identity.symbolicName);
  if (name.empty()) return false;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  // Manual-reset: once signalled it stays so for all waiters until HandlerEx resets it. If an
  // event of this name already exists, it is opened with the state it has.
  m_hOnlineEvent = CreateEventW(&sa, TRUE, FALSE, name.c_str());
  return m_hOnlineEvent != nullptr;
}

void CZELHALServiceModuleT::CloseOnlineEvent() {
  if (m_hOnlineEvent) CloseHandle(m_hOnlineEvent);
  m_hOnlineEvent = nullptr;
}

void CZELHALServiceModuleT::CreateOwnScanner(DWORD noButtonPoll) {
  // Only the exact value 17527 suppresses the own scanner; 0, 1 or another number still creates
  // it.
  if (noButtonPoll == kNoButtonPollValue) return;
  m_pOwnScanner = new CZELHALScanner(this, m_identity.symbolicName, m_identity.driverFileName, true);
  m_pOwnScanner->SetOwnContext(m_identity.deviceKey, m_identity.modulePath);
}

void CZELHALServiceModuleT::ReleaseOwnScanner() {
  // Taken out of the module under the polling lock first, so that the button-polling updates of
  // client apartments still running find it gone rather than being destroyed.
  EnterCriticalSection(&m_csPolling);
  CZELHALScanner* own = m_pOwnScanner;
  m_pOwnScanner = nullptr;
  LeaveCriticalSection(&m_csPolling);
  if (!own) return;
  // Tells the scanner of the end before asking about its worker. If the worker is still in a
  // driver call, deleting the scanner would pull the object from under it, so it is kept instead.
  own->SessionStateChanged(0);
  if (own->WorkerLeftRunning())
    KeepToProcessEnd(own);
  else
    delete own;
}

HRESULT CZELHALServiceModuleT::RegisterClassObject() {
  IClassFactory* factory = ClassObjectOf(m_identity.clsid);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  // Registered suspended, so no client can activate the class until PreLoop has reported RUNNING
  // and calls CoResumeClassObjects.
  return CoRegisterClassObject(m_identity.clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED,
                               &m_dwClassCookie);
}

HRESULT CZELHALServiceModuleT::RevokeClassObject() {
  // The cookie is cleared first, which makes a second call a harmless S_OK: after a failed resume,
  // PreLoop has already revoked when RunLoopAndRevoke revokes again.
  const DWORD cookie = m_dwClassCookie;
  m_dwClassCookie = 0;
  return cookie ? CoRevokeClassObject(cookie) : S_OK;
}

HRESULT CZELHALServiceModuleT::PreLoop() {
  if (m_bService) InitializeSecurity();
  HRESULT hr = RegisterClassObject();
  if (FAILED(hr)) return hr;
  // A stop taken during start-up has already moved the state to STOP_PENDING, and RUNNING is then
  // not reported.
  if (m_bService && Status().dwCurrentState == SERVICE_START_PENDING) {
    SetServiceStatusState(SERVICE_RUNNING);
    LogEvent(L"Service started/resumed");
  }
  hr = CoResumeClassObjects();
  if (FAILED(hr)) RevokeClassObject();
  return hr;
}

HRESULT CZELHALServiceModuleT::RunLoopAndRevoke() {
  const HRESULT preLoop = PreLoop();
  if (SUCCEEDED(preLoop)) RunMainLoop();
  const HRESULT revoked = RevokeClassObject();
  return FAILED(preLoop) ? preLoop : revoked;
}

void CZELHALServiceModuleT::ServiceMain(DWORD, LPWSTR*) {
  m_bService = true;
  if (!RegisterHandlers()) return;
  SetServiceExitCode(0);
  SetServiceStatusState(SERVICE_START_PENDING);
  // In a single-threaded apartment COM delivers the clients' calls through this thread's message
  // queue, which is why RunMainLoop has to dispatch.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Another apartment model is taken only from a process that has the .NET runtime loaded.
  if (FAILED(hr) && (hr != RPC_E_CHANGED_MODE || GetModuleHandleW(L"Mscoree.dll") == nullptr)) return;
  m_pOwnScanner = nullptr;
  DWORD noButtonPoll = ReadNoButtonPoll();
  CreateOnlineEvent();
  bool online = IsOnLine();
  if (online && m_hOnlineEvent) SetEvent(m_hOnlineEvent);
  CreateOwnScanner(noButtonPoll);
  // A device that is already plugged in sends no arrival, so the new scanner is given one here.
  if (m_pOwnScanner && online) m_pOwnScanner->SessionStateChanged(DBT_DEVICEARRIVAL);

  // The main thread's queue exists before the class is offered, so calls can be posted to it.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  m_dwMainThreadId = GetCurrentThreadId();
  SetServiceExitCode(static_cast<DWORD>(RunLoopAndRevoke()));
  CoUninitialize();
  // Device events are switched off before the own scanner and the power-on event that they use are
  // released.
  if (m_hDeviceNotify) UnregisterDeviceNotification(m_hDeviceNotify);
  m_hDeviceNotify = nullptr;
  ReleaseOwnScanner();
  CloseOnlineEvent();
  // Reported last: once the manager sees STOPPED the process may be ended, and clean-up after this
  // point might not run.
  SetServiceStatusState(SERVICE_STOPPED);
}

int CZELHALServiceModuleT::RunLocalServer() {
  // The power-on event is made here too, so that the driver's power-on test passes.
  CreateOnlineEvent();
  if (m_hOnlineEvent && IsOnLine()) SetEvent(m_hOnlineEvent);
  MSG msg;
  // Creates this thread's message queue before the monitor can post WM_QUIT; a post to a thread
  // without a queue fails.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  m_dwMainThreadId = GetCurrentThreadId();
  // The monitor: once the last object or server lock is released the main loop ends.
  m_hShutdownEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetLastObjectOrLockReleased([] {
    if (g_module) SetEvent(g_module->m_hShutdownEvent);
  });
  DWORD mainThread = m_dwMainThreadId.load();
  HANDLE shutdown = m_hShutdownEvent, stop = m_hStopEvent;
  // Captures copies of the thread ID and the handles, not the module. Only the shutdown event
  // leads to WM_QUIT; the stop event merely ends the monitor.
  std::thread monitor([mainThread, shutdown, stop] {
    HANDLE handles[] = {shutdown, stop};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0)
      PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  });
  const HRESULT hr = RunLoopAndRevoke();
  // Releases the monitor when the loop ended for another reason or never ran because PreLoop
  // failed; without it the join could wait forever.
  SetEvent(m_hStopEvent);
  monitor.join();
  // The callback is withdrawn, and the monitor joined, before the shutdown handle is closed, since
  // both use that handle.
  SetLastObjectOrLockReleased(nullptr);
  CloseHandle(m_hShutdownEvent);
  m_hShutdownEvent = nullptr;
  Sleep(1000);
  CloseOnlineEvent();
  return static_cast<int>(hr);
}

}  // namespace lmn45::halsvc
