// Threads with exit codes and waitable handles, and the ids of threads and processes.
//
// A thread handle is signalled once the thread's routine has returned; GetExitCodeThread then
// answers its result (STILL_ACTIVE until then). Thread ids are the system's thread ids. There
// is no TerminateThread: a thread cannot be ended safely from outside here, so threads are
// stopped cooperatively (an event they wait on) and their handle is waited on.
#pragma once

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/Sync.h"

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

// Starts startAddress(parameter) on a new thread; threadId (may be null) receives its id.
// Null with the last error set when the thread cannot be made (CREATE_SUSPENDED is not
// supported: ERROR_NOT_SUPPORTED).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
// STILL_ACTIVE while the thread runs, then the routine's result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// The id of a thread handle's thread, 0 with ERROR_INVALID_HANDLE for another handle.
DWORD GetThreadId(HANDLE thread);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

namespace lmn45::platform {

// Returns once no thread made by CreateThread whose routine lies in module (the image address
// of a loaded module or of the executable) is still running its routine, the calling thread
// aside. The module loader calls it when a module unloads, after the module's own detach steps
// have told its threads to end: the module's code must not go while one of them runs it.
// Passes the test point "WaitForModuleThreads" before it blocks.
void WaitForModuleThreads(HMODULE module);

}  // namespace lmn45::platform
