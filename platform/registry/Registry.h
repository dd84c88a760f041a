// The registry of the stand-ins: one SQLite database in the root ($LMN45_ROOT/registry.db),
// shared by every process that uses the root, read afresh by every call (nothing is cached), and
// changed by one transaction per call.
//
// Hives: HKEY_LOCAL_MACHINE and HKEY_USERS are stored. HKEY_CURRENT_USER is HKEY_USERS\<SID> of
// the calling user, where the SID is the user's token SID (platform/security/Sid.h: S-1-5-18
// for root, "S-1-5-21-0-0-0-<uid>" for other users). HKEY_CLASSES_ROOT is the merged view of
// HKCU\Software\Classes over HKLM\SOFTWARE\Classes: reads find a key or value in HKCU first
// and in HKLM otherwise; enumerations list the union (HKCU's entry wins a name present in both);
// values are written to and deleted from HKCU when the key exists there,
// else HKLM; a new key is created in HKCU when its parent exists in HKCU (below the classes root
// itself), else in HKLM.
//
// Views: a call with KEY_WOW64_32KEY (or without a view flag in a process declared 32-bit, see
// platform/module/ProcessBits.h) sees HKLM\SOFTWARE\X as HKLM\SOFTWARE\WOW6432Node\X, and the
// classes CLSID and Interface as Classes\Wow6432Node\CLSID and Classes\Wow6432Node\Interface;
// other class keys (ProgIDs, AppID, TypeLib) are shared by both views.
//
// Names: key and value names compare case-insensitively and keep the case they were created
// with. Subkeys enumerate in name order (case-insensitive), values in creation order; an index
// stays valid while the key is not changed.
//
// Data: the store keeps values as Windows keeps them: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ as
// UTF-16LE bytes (with the terminators the writer counted), REG_DWORD as 4 little-endian bytes,
// REG_QWORD as 8, REG_BINARY as given. At this interface string data is WCHAR text, and every
// byte count of string data counts sizeof(WCHAR) bytes per character, so that sizeof(buffer)
// and (wcslen(s) + 1) * sizeof(WCHAR) are the right sizes, as in Windows code.
//
// A handle whose key was deleted answers ERROR_KEY_DELETED. Access rights are checked: a handle
// opened with KEY_READ cannot set values (ERROR_ACCESS_DENIED).
//
// Users: root and the owner of the store (RegStore.h) administer the registry: they read and
// change every key. Every other user reads the machine's keys (HKLM, and so the classes, AppIDs,
// interfaces and type libraries of HKCR) and its own HKEY_USERS\<SID>, and is refused another
// user's key of HKEY_USERS and every change (ERROR_ACCESS_DENIED, also for opening a key with a
// right that changes it; MAXIMUM_ALLOWED grants it KEY_READ).
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/SecurityAttributes.h"
#include "platform/base/WinTypes.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef DWORD ACCESS_MASK;
struct _FILETIME;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#include "platform/base/AccessRights.h"

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_WOW64_RES 0x0300u
#define KEY_READ 0x00020019u
#define KEY_EXECUTE KEY_READ
#define KEY_WRITE 0x00020006u
#define KEY_ALL_ACCESS 0x000F003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

#define REG_OPTION_NON_VOLATILE 0x0u
#define REG_OPTION_VOLATILE 0x1u
#define REG_CREATED_NEW_KEY 0x1u
#define REG_OPENED_EXISTING_KEY 0x2u

// RegGetValueW flags
#define RRF_RT_REG_NONE 0x00000001u
#define RRF_RT_REG_SZ 0x00000002u
#define RRF_RT_REG_EXPAND_SZ 0x00000004u
#define RRF_RT_REG_BINARY 0x00000008u
#define RRF_RT_REG_DWORD 0x00000010u
#define RRF_RT_REG_MULTI_SZ 0x00000020u
#define RRF_RT_REG_QWORD 0x00000040u
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFFu
#define RRF_SUBKEY_WOW6464KEY 0x00010000u
#define RRF_SUBKEY_WOW6432KEY 0x00020000u
#define RRF_NOEXPAND 0x10000000u
#define RRF_ZEROONFAILURE 0x20000000u

#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013L
#endif
#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif
#ifndef ERROR_DATATYPE_MISMATCH
#define ERROR_DATATYPE_MISMATCH 1629L
#endif
#ifndef ERROR_UNSUPPORTED_TYPE
#define ERROR_UNSUPPORTED_TYPE 1630L
#endif

extern "C" {

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
// Reads a value of hKey\lpSubKey (lpSubKey may be null) whose type the RRF_RT_* flags admit
// (else ERROR_UNSUPPORTED_TYPE). String results are always terminated; REG_EXPAND_SZ data is
// returned as REG_SZ with %NAME% references expanded unless RRF_NOEXPAND is given.
LONG RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType, LPVOID pvData,
                  LPDWORD pcbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                   LPDWORD lpcchClass, struct _FILETIME* lpftLastWriteTime);
LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Counts and maximum lengths (names in characters without the terminator, data in bytes as
// above); the class, security-descriptor size and write time answer 0 / empty.
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      struct _FILETIME* lpftLastWriteTime);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some) and its values.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// Deletes hKey\lpSubKey with everything below it; with a null lpSubKey, the values and subkeys
// of hKey (hKey itself stays).
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegFlushKey(HKEY hKey);

}  // extern "C"

namespace lmn45::registry {

// The SID string that HKEY_CURRENT_USER stands for in this process (its effective user's); the
// text stays valid until the calling thread asks again after the process took another user.
const wchar_t* CurrentUserSid();

}  // namespace lmn45::registry
