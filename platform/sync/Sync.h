// Events, semaphores, mutexes and the waits on kernel objects.
//
// Unnamed objects belong to the process. Named objects are shared by every process that uses
// the same root ($LMN45_ROOT): "Global\" names live in the global namespace, "Local\" names and
// names without a prefix in the namespace of the caller's session (one per user here). A create
// of an existing name answers the existing object with ERROR_ALREADY_EXISTS and ignores the
// initial state; a name held by an object of another type fails with ERROR_INVALID_HANDLE; an
// open of a missing name fails with ERROR_FILE_NOT_FOUND. A named object lives while any
// process holds a handle of it, also past the crash of another holder; after the last handle
// is gone a create makes a fresh object with its initial state.
//
// Timed waits count on the platform clock: with the test clock installed, a wait that is not
// satisfied within a short real grace moves that clock on by its time-out and times out.
#pragma once

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/Waitable.h"

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_TOO_MANY_POSTS
#define ERROR_TOO_MANY_POSTS 298L
#endif
#ifndef ERROR_ABANDONED_WAIT_0
#define ERROR_ABANDONED_WAIT_0 735L
#endif

// A named object is open to every local user when it was created with security attributes whose
// descriptor lets every local user in (the named-object descriptor of
// platform/security/NamedObjectSecurity.h), else to its creator's user and root; an open or
// create by another user then fails with ERROR_ACCESS_DENIED.
#include "platform/base/SecurityAttributes.h"

// Access rights (the standard and generic ones are shared with other concerns)
#include "platform/base/AccessRights.h"

#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)

#define MAXIMUM_WAIT_OBJECTS 64

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// initialCount 0..maximumCount, maximumCount above 0, else ERROR_INVALID_PARAMETER.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Adds releaseCount (above 0); past the maximum nothing changes and the call fails with
// ERROR_TOO_MANY_POSTS. previousCount (may be null) receives the count before the call.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// A mutex is owned by one thread, recursively; a wait by its owner succeeds at once. A mutex
// whose owning thread or process ended without releasing it is abandoned: the next wait gets
// it with WAIT_ABANDONED_0 + i.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// WAIT_OBJECT_0, WAIT_ABANDONED_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for
// a handle that is unknown or cannot be waited on, ERROR_ACCESS_DENIED without SYNCHRONIZE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// count 1..MAXIMUM_WAIT_OBJECTS (else ERROR_INVALID_PARAMETER); waitAll takes all objects at
// once and refuses one object given twice (ERROR_INVALID_PARAMETER). WAIT_OBJECT_0 + i is the
// lowest signalled index for a wait for any object.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace lmn45::platform {

// The waitable side of a handle for the waits of other concerns (message waits, overlapped
// I/O): null with the last error set (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED) otherwise.
std::shared_ptr<KernelObject> LookupWaitableHandle(HANDLE handle, Waitable** waitable);

}  // namespace lmn45::platform
