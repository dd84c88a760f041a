// The service control manager's interface, for its clients and for service processes.
//
// The manager is the daemon lmn45scm, one per root. It keeps the service database in the
// registry, under HKLM\SYSTEM\CurrentControlSet\services\<name>, starts each service as a
// process of its own and delivers controls to it. Every call of a client is one request on
// the daemon's socket in the root; the daemon knows the caller from the socket's peer
// credentials: root and the owner of the root folder may create, delete, start, stop, pause
// and send controls; every user may open for query, query and interrogate.
//
// In a service process started by the manager, StartServiceCtrlDispatcherW connects the
// process to the manager and makes the calling thread the dispatcher thread: ServiceMain runs
// on a thread of its own, and every control (STOP, PAUSE, CONTINUE, INTERROGATE, SHUTDOWN when
// the manager stops, DEVICEEVENT, POWEREVENT, SESSIONCHANGE, user-defined ones) reaches the
// registered HandlerEx on the dispatcher thread. When the manager is restarted under a running
// service, the dispatcher connects to the new manager by itself.
//
// A service process that ends without reporting SERVICE_STOPPED is STOPPED with
// dwWin32ExitCode ERROR_PROCESS_ABORTED and its exit code (128 + the signal when a signal
// ended it; 0 when the manager that sees it end did not start it) in dwServiceSpecificExitCode.
//
// Without a manager, OpenSCManagerW fails with RPC_S_SERVER_UNAVAILABLE.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

typedef struct SC_HANDLE__* SC_HANDLE;
typedef SC_HANDLE* LPSC_HANDLE;
typedef struct SERVICE_STATUS_HANDLE__* SERVICE_STATUS_HANDLE;
typedef HANDLE HDEVNOTIFY;

// Error codes of the manager
#ifndef ERROR_CALL_NOT_IMPLEMENTED
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#endif
#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#ifndef ERROR_INVALID_SERVICE_CONTROL
#define ERROR_INVALID_SERVICE_CONTROL 1052L
#endif
#ifndef ERROR_SERVICE_REQUEST_TIMEOUT
#define ERROR_SERVICE_REQUEST_TIMEOUT 1053L
#endif
#ifndef ERROR_SERVICE_DISABLED
#define ERROR_SERVICE_DISABLED 1058L
#endif
#ifndef ERROR_CIRCULAR_DEPENDENCY
#define ERROR_CIRCULAR_DEPENDENCY 1059L
#endif
#ifndef ERROR_SERVICE_CANNOT_ACCEPT_CTRL
#define ERROR_SERVICE_CANNOT_ACCEPT_CTRL 1061L
#endif
#ifndef ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
#define ERROR_FAILED_SERVICE_CONTROLLER_CONNECT 1063L
#endif
#ifndef ERROR_DATABASE_DOES_NOT_EXIST
#define ERROR_DATABASE_DOES_NOT_EXIST 1065L
#endif
#ifndef ERROR_SERVICE_SPECIFIC_ERROR
#define ERROR_SERVICE_SPECIFIC_ERROR 1066L
#endif
#ifndef ERROR_PROCESS_ABORTED
#define ERROR_PROCESS_ABORTED 1067L
#endif
#ifndef ERROR_SERVICE_DEPENDENCY_FAIL
#define ERROR_SERVICE_DEPENDENCY_FAIL 1068L
#endif
#ifndef ERROR_SERVICE_MARKED_FOR_DELETE
#define ERROR_SERVICE_MARKED_FOR_DELETE 1072L
#endif
#ifndef ERROR_SERVICE_EXISTS
#define ERROR_SERVICE_EXISTS 1073L
#endif
#ifndef ERROR_SERVICE_DEPENDENCY_DELETED
#define ERROR_SERVICE_DEPENDENCY_DELETED 1075L
#endif
#ifndef ERROR_DUPLICATE_SERVICE_NAME
#define ERROR_DUPLICATE_SERVICE_NAME 1078L
#endif
#ifndef ERROR_SERVICE_NOT_IN_EXE
#define ERROR_SERVICE_NOT_IN_EXE 1083L
#endif
#ifndef RPC_S_SERVER_UNAVAILABLE
#define RPC_S_SERVER_UNAVAILABLE 1722L
#endif

#include "platform/base/AccessRights.h"

#define SC_MANAGER_CONNECT 0x0001u
#define SC_MANAGER_CREATE_SERVICE 0x0002u
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004u
#define SC_MANAGER_LOCK 0x0008u
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010u
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020u
#define SC_MANAGER_ALL_ACCESS 0x000F003Fu

#define SERVICE_QUERY_CONFIG 0x0001u
#define SERVICE_CHANGE_CONFIG 0x0002u
#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_PAUSE_CONTINUE 0x0040u
#define SERVICE_INTERROGATE 0x0080u
#define SERVICE_USER_DEFINED_CONTROL 0x0100u
#define SERVICE_ALL_ACCESS 0x000F01FFu

#define SERVICES_ACTIVE_DATABASEW L"ServicesActive"

// Service types, start types, error control
#define SERVICE_KERNEL_DRIVER 0x00000001u
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002u
#define SERVICE_WIN32_OWN_PROCESS 0x00000010u
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020u
#define SERVICE_INTERACTIVE_PROCESS 0x00000100u
#define SERVICE_NO_CHANGE 0xFFFFFFFFu

#define SERVICE_BOOT_START 0x00000000u
#define SERVICE_SYSTEM_START 0x00000001u
#define SERVICE_AUTO_START 0x00000002u
#define SERVICE_DEMAND_START 0x00000003u
#define SERVICE_DISABLED 0x00000004u

#define SERVICE_ERROR_IGNORE 0x00000000u
#define SERVICE_ERROR_NORMAL 0x00000001u
#define SERVICE_ERROR_SEVERE 0x00000002u
#define SERVICE_ERROR_CRITICAL 0x00000003u

// States
#define SERVICE_STOPPED 0x00000001u
#define SERVICE_START_PENDING 0x00000002u
#define SERVICE_STOP_PENDING 0x00000003u
#define SERVICE_RUNNING 0x00000004u
#define SERVICE_CONTINUE_PENDING 0x00000005u
#define SERVICE_PAUSE_PENDING 0x00000006u
#define SERVICE_PAUSED 0x00000007u

// Controls
#define SERVICE_CONTROL_STOP 0x00000001u
#define SERVICE_CONTROL_PAUSE 0x00000002u
#define SERVICE_CONTROL_CONTINUE 0x00000003u
#define SERVICE_CONTROL_INTERROGATE 0x00000004u
#define SERVICE_CONTROL_SHUTDOWN 0x00000005u
#define SERVICE_CONTROL_PARAMCHANGE 0x00000006u
#define SERVICE_CONTROL_NETBINDADD 0x00000007u
#define SERVICE_CONTROL_NETBINDREMOVE 0x00000008u
#define SERVICE_CONTROL_NETBINDENABLE 0x00000009u
#define SERVICE_CONTROL_NETBINDDISABLE 0x0000000Au
#define SERVICE_CONTROL_DEVICEEVENT 0x0000000Bu
#define SERVICE_CONTROL_HARDWAREPROFILECHANGE 0x0000000Cu
#define SERVICE_CONTROL_POWEREVENT 0x0000000Du
#define SERVICE_CONTROL_SESSIONCHANGE 0x0000000Eu

// Controls accepted
#define SERVICE_ACCEPT_STOP 0x00000001u
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002u
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004u
#define SERVICE_ACCEPT_PARAMCHANGE 0x00000008u
#define SERVICE_ACCEPT_NETBINDCHANGE 0x00000010u
#define SERVICE_ACCEPT_HARDWAREPROFILECHANGE 0x00000020u
#define SERVICE_ACCEPT_POWEREVENT 0x00000040u
#define SERVICE_ACCEPT_SESSIONCHANGE 0x00000080u

#define SC_STATUS_PROCESS_INFO 0u
#define SERVICE_RUNS_IN_SYSTEM_PROCESS 0x00000001u

// Power events (SERVICE_CONTROL_POWEREVENT event types)
#define PBT_APMSUSPEND 0x0004u
#define PBT_APMRESUMECRITICAL 0x0006u
#define PBT_APMRESUMESUSPEND 0x0007u
#define PBT_APMPOWERSTATUSCHANGE 0x000Au
#define PBT_APMRESUMEAUTOMATIC 0x0012u

// Session changes (SERVICE_CONTROL_SESSIONCHANGE event types)
#define WTS_CONSOLE_CONNECT 0x1u
#define WTS_CONSOLE_DISCONNECT 0x2u
#define WTS_REMOTE_CONNECT 0x3u
#define WTS_REMOTE_DISCONNECT 0x4u
#define WTS_SESSION_LOGON 0x5u
#define WTS_SESSION_LOGOFF 0x6u
#define WTS_SESSION_LOCK 0x7u
#define WTS_SESSION_UNLOCK 0x8u

typedef struct _SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;

typedef struct _SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
} SERVICE_STATUS_PROCESS, *LPSERVICE_STATUS_PROCESS;

// Strings of the configuration lie in the same buffer, after the structure.
typedef struct _QUERY_SERVICE_CONFIGW {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPWSTR lpBinaryPathName;
  LPWSTR lpLoadOrderGroup;
  DWORD dwTagId;
  LPWSTR lpDependencies;  // names, each with its terminator, and one more terminator
  LPWSTR lpServiceStartName;
  LPWSTR lpDisplayName;
} QUERY_SERVICE_CONFIGW, *LPQUERY_SERVICE_CONFIGW;

// The session of a SERVICE_CONTROL_SESSIONCHANGE.
typedef struct tagWTSSESSION_NOTIFICATION {
  DWORD cbSize;
  DWORD dwSessionId;
} WTSSESSION_NOTIFICATION, *PWTSSESSION_NOTIFICATION;

typedef void (*LPSERVICE_MAIN_FUNCTIONW)(DWORD dwNumServicesArgs, LPWSTR* lpServiceArgVectors);
typedef DWORD (*LPHANDLER_FUNCTION_EX)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData, LPVOID lpContext);

typedef struct _SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
} SERVICE_TABLE_ENTRYW, *LPSERVICE_TABLE_ENTRYW;

extern "C" {

// Clients. Every call answers FALSE or null with the last error on failure.

// lpMachineName: null or empty (this machine); lpDatabaseName: null or SERVICES_ACTIVE_DATABASEW
// (else ERROR_DATABASE_DOES_NOT_EXIST). ERROR_ACCESS_DENIED for rights the caller may not have.
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
// SERVICE_WIN32_OWN_PROCESS (with or without SERVICE_INTERACTIVE_PROCESS), start types
// SERVICE_AUTO_START, SERVICE_DEMAND_START or SERVICE_DISABLED. ERROR_SERVICE_EXISTS,
// ERROR_DUPLICATE_SERVICE_NAME (display name of another service), ERROR_SERVICE_MARKED_FOR_DELETE,
// ERROR_INVALID_NAME (empty, "/" or "\", control characters, more than 256 characters),
// ERROR_INVALID_PARAMETER. The password is not kept.
SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                         LPCWSTR lpServiceStartName, LPCWSTR lpPassword);
// The name compares without regard to case. ERROR_SERVICE_DOES_NOT_EXIST, ERROR_ACCESS_DENIED.
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
// A stopped service is removed at once; a running one is marked (DeleteFlag) and removed when
// it stops. ERROR_SERVICE_MARKED_FOR_DELETE when it is marked already.
BOOL DeleteService(SC_HANDLE hService);
// Returns once the service process has connected its dispatcher (the service is then
// START_PENDING or further on). ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
// ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_DEPENDENCY_DELETED, ERROR_CIRCULAR_DEPENDENCY,
// ERROR_SERVICE_DEPENDENCY_FAIL; for the binary: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT; ERROR_PROCESS_ABORTED when the process ends before
// it connects; ERROR_SERVICE_REQUEST_TIMEOUT when it has not connected after 30 s (it is killed).
BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors);
// STOP, PAUSE, CONTINUE, INTERROGATE, PARAMCHANGE, the NETBIND controls and 128-255; others
// ERROR_INVALID_PARAMETER. ERROR_SERVICE_NOT_ACTIVE when stopped, ERROR_INVALID_SERVICE_CONTROL
// for a control the service does not accept, ERROR_SERVICE_CANNOT_ACCEPT_CTRL while it is
// START_PENDING or STOP_PENDING, ERROR_SERVICE_REQUEST_TIMEOUT when its handler has not
// returned within 30 s, or the handler's own error. lpServiceStatus gets the latest status,
// also on failure.
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
// SC_STATUS_PROCESS_INFO into a SERVICE_STATUS_PROCESS; ERROR_INSUFFICIENT_BUFFER with the size.
BOOL QueryServiceStatusEx(SC_HANDLE hService, DWORD InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded);
// ERROR_INSUFFICIENT_BUFFER with the size in *pcbBytesNeeded.
BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                         LPDWORD pcbBytesNeeded);
BOOL CloseServiceHandle(SC_HANDLE hSCObject);

// Service processes.

// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was not started by the manager
// (nor by systemd: there the dispatcher serves the service alone, with SIGTERM as STOP and
// RUNNING and STOP_PENDING told through $NOTIFY_SOCKET);
// ERROR_INVALID_PARAMETER for an empty table. Returns TRUE once the service has reported
// SERVICE_STOPPED (after ServiceMain has returned, or 30 s after the report).
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable);
// Null with ERROR_SERVICE_NOT_IN_EXE outside a running dispatcher.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext);
// ERROR_INVALID_HANDLE, ERROR_INVALID_DATA for a state outside 1..7.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);

}  // extern "C"

namespace lmn45::platform::services {

// The operator's injected events (lmn45sc): delivered as SERVICE_CONTROL_POWEREVENT to every
// running service that accepts power events, or as SERVICE_CONTROL_SESSIONCHANGE with a
// WTSSESSION_NOTIFICATION to every one that accepts session changes. A console connect makes
// the session the console session of the root (WTSGetActiveConsoleSessionId), a disconnect of
// the console session leaves nobody at the console; both before the services hear of it.
// Answers when every handler has returned; *delivered counts the services reached. Needs the
// rights to stop services. ERROR_INVALID_PARAMETER for a session event outside 1..8.
DWORD InjectPowerEvent(DWORD eventType, DWORD* delivered);
DWORD InjectSessionChange(DWORD eventType, DWORD sessionId, DWORD* delivered);

// Every service of the database with its status, in name order (the operator's listing).
struct ServiceListEntry {
  std::wstring name;
  std::wstring displayName;
  SERVICE_STATUS_PROCESS status{};
};
DWORD ListServices(std::vector<ServiceListEntry>& services);

}  // namespace lmn45::platform::services
