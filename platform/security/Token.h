// Access tokens and privileges. The process token stands for the process's effective host
// user (its SID as in platform/security/Sid.h) and group; one privilege state per token:
// all handles of the process token share one, an impersonation token (ImpersonateSelf) is a
// copy of it for the calling thread until RevertToSelf. Root holds every privilege named
// here; other users hold SeChangeNotifyPrivilege, SeShutdownPrivilege, SeUndockPrivilege,
// SeIncreaseWorkingSetPrivilege and SeTimeZonePrivilege. Privileges are bookkeeping: what a
// process may do to another is the host's rule (platform/process).
#pragma once

#include "platform/process/CurrentProcess.h"
#include "platform/security/Sid.h"
#include "platform/sync/Sync.h"

#ifndef ERROR_NO_TOKEN
#define ERROR_NO_TOKEN 1008L
#endif
#ifndef ERROR_NOT_ALL_ASSIGNED
#define ERROR_NOT_ALL_ASSIGNED 1300L
#endif
#ifndef ERROR_NO_SUCH_PRIVILEGE
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#endif
#ifndef ERROR_PRIVILEGE_NOT_HELD
#define ERROR_PRIVILEGE_NOT_HELD 1314L
#endif
#ifndef ERROR_BAD_IMPERSONATION_LEVEL
#define ERROR_BAD_IMPERSONATION_LEVEL 1346L
#endif

#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif

typedef HANDLE* PHANDLE;

#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_QUERY_SOURCE 0x0010u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define TOKEN_ADJUST_GROUPS 0x0040u
#define TOKEN_ADJUST_DEFAULT 0x0080u
#define TOKEN_ADJUST_SESSIONID 0x0100u
#define TOKEN_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | 0x01FFu)
#define TOKEN_READ (STANDARD_RIGHTS_READ | TOKEN_QUERY)

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001u
#define SE_PRIVILEGE_ENABLED 0x00000002u
#define SE_PRIVILEGE_REMOVED 0x00000004u

#define SE_DEBUG_NAME L"SeDebugPrivilege"
#define SE_SHUTDOWN_NAME L"SeShutdownPrivilege"
#define SE_CHANGE_NOTIFY_NAME L"SeChangeNotifyPrivilege"

typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
} LUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef struct _TOKEN_USER {
  SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _TOKEN_OWNER {
  PSID Owner;
} TOKEN_OWNER, *PTOKEN_OWNER;

typedef struct _TOKEN_PRIMARY_GROUP {
  PSID PrimaryGroup;
} TOKEN_PRIMARY_GROUP, *PTOKEN_PRIMARY_GROUP;

typedef enum _TOKEN_INFORMATION_CLASS {
  TokenUser = 1,
  TokenGroups = 2,
  TokenPrivileges = 3,
  TokenOwner = 4,
  TokenPrimaryGroup = 5,
} TOKEN_INFORMATION_CLASS;

typedef enum _SECURITY_IMPERSONATION_LEVEL {
  SecurityAnonymous = 0,
  SecurityIdentification = 1,
  SecurityImpersonation = 2,
  SecurityDelegation = 3,
} SECURITY_IMPERSONATION_LEVEL;

// process: GetCurrentProcess() (other handles: ERROR_INVALID_HANDLE).
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
// thread: GetCurrentThread(); FALSE with ERROR_NO_TOKEN while the thread does not impersonate.
BOOL OpenThreadToken(HANDLE thread, DWORD desiredAccess, BOOL openAsSelf, PHANDLE token);
// The calling thread impersonates a copy of the process token; ERROR_BAD_IMPERSONATION_LEVEL
// for a level outside SecurityAnonymous..SecurityDelegation.
BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level);
BOOL RevertToSelf();
// TokenUser, TokenOwner, TokenPrimaryGroup, TokenPrivileges (other classes:
// ERROR_INVALID_PARAMETER); needs TOKEN_QUERY (ERROR_ACCESS_DENIED). *returnLength receives
// the bytes needed, with ERROR_INSUFFICIENT_BUFFER when length is smaller.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD length, LPDWORD returnLength);
// systemName must be null or empty (ERROR_INVALID_PARAMETER); names compare without regard to
// case; an unknown name fails with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Needs TOKEN_ADJUST_PRIVILEGES. Succeeds also when a privilege is not held, which is left
// alone: the last error then is ERROR_NOT_ALL_ASSIGNED (ERROR_SUCCESS when all were set).
// previousState (may be null) receives the changed privileges with their former attributes;
// a bufferLength too small for it fails with ERROR_INSUFFICIENT_BUFFER and changes nothing.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState, LPDWORD returnLength);

namespace lmn45::security {

// The user and primary-group SIDs of the calling thread's token (its impersonation token, else
// the process token).
SidBytes TokenUserSid();
SidBytes TokenPrimaryGroupSid();

}  // namespace lmn45::security
