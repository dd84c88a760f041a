// Processes: CreateProcessW, OpenProcess, GetExitCodeProcess, TerminateProcess, ExitProcess.
//
// CreateProcessW starts the program that its command line names in the drive tree
// (platform/process/ProgramPath.h) with the words after the program as its arguments, the
// caller's environment, and the given working folder (a Windows path); the program is
// started by the host path of its file in the drive tree, so its GetModuleFileNameW answers
// the Windows path it was started by. Standard handles are the caller's; window and console
// flags change nothing here.
//
// A process handle is signalled once the process has ended (also when it was killed by a
// signal), so WaitForSingleObject and WaitForMultipleObjects wait for it; GetExitCodeProcess
// answers STILL_ACTIVE until then, then its exit code (platform/process/ExitRecord.h for the
// codes a host exit cannot carry). A process started here is reaped here.
//
// Rights: SYNCHRONIZE and the query rights open any process; other rights (PROCESS_TERMINATE,
// PROCESS_ALL_ACCESS, ...) only the caller's own user's processes, except for root, which
// opens every process.
#pragma once

#include "platform/base/Handle.h"
#include "platform/base/SecurityAttributes.h"
#include "platform/base/WinError.h"
#include "platform/process/CurrentProcess.h"
#include "platform/sync/Sync.h"

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_OPERATION 0x0008u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_CREATE_PROCESS 0x0080u
#define PROCESS_SET_QUOTA 0x0100u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_SUSPEND_RESUME 0x0800u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u
#define SW_HIDE 0
#define SW_SHOWNORMAL 1

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// The program, its working folder and its start as above. Errors: ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND (program not found), ERROR_DIRECTORY (working folder missing),
// ERROR_ACCESS_DENIED (not executable), ERROR_BAD_EXE_FORMAT, ERROR_INVALID_PARAMETER (no name
// and no command line, no information record); ERROR_NOT_SUPPORTED for an environment block,
// CREATE_SUSPENDED and the debug flags. The thread handle stands for the main thread: it is
// signalled with the process.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// Null with ERROR_INVALID_PARAMETER for a process that does not exist (and for id 0),
// ERROR_ACCESS_DENIED for rights the caller may not have.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Needs PROCESS_QUERY_INFORMATION or PROCESS_QUERY_LIMITED_INFORMATION.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process with exitCode (kept whole for every waiter). Needs PROCESS_TERMINATE;
// ERROR_ACCESS_DENIED for a process that has ended or that the host does not let us end.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);
// Ends the calling process with exitCode, kept whole for every waiter.
[[noreturn]] void ExitProcess(UINT exitCode);
