/*
 * Makes, opens and releases mutexes whose owner is kept in the object's state as a process and
 * thread id with a depth.
 */
#include "platform/sync/SyncObject.h"

using namespace lmn45::platform;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  SyncState initial{};
  if (initialOwner) {
    MarkMutexOwner();
    initial.ownerProcess = CurrentProcessId();
    initial.ownerThread = CurrentThreadId();
    initial.recursion = 1;
  }
  return CreateSyncObject(NamedObjectType::Mutex, name, initial, attributes);
}

HANDLE OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return OpenSyncObject(NamedObjectType::Mutex, desiredAccess, name);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = LookupSyncObject(mutex, NamedObjectType::Mutex, 0);
  if (!object) return FALSE;
  bool notOwner = false;
  bool released = object->Modify([&](SyncState& state) {
    notOwner = state.ownerProcess != CurrentProcessId() || state.ownerThread != CurrentThreadId();
    if (notOwner) return false;
    // A mutex created owned starts at depth 1, so one release frees it; at depth 2 the first
    // release leaves the owner in place.
    if (--state.recursion == 0) state.ownerProcess = state.ownerThread = 0;
    return true;
  });
  // Modify can also fail for another reason, so only a caller that is not the owner gets this
  // error.
  if (!released) {
    if (notOwner) SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
