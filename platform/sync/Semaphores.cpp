/*
 * Creates, opens and releases semaphores on top of SyncObject, whose Modify runs a release under
 * the object's lock and then wakes the waiters.
 */
#include "platform/sync/SyncObject.h"

using namespace lmn45::platform;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SyncState initial{};
  initial.count = initialCount;
  initial.maximum = maximumCount;
  // Starting with 3 of 3 units free turns on the recording of takers for a named semaphore; 0 of 3
  // leaves it off.
  initial.givesBack = initialCount == maximumCount ? 1 : 0;  // a lock of its units
  return CreateSyncObject(NamedObjectType::Semaphore, name, initial, attributes);
}

HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return OpenSyncObject(NamedObjectType::Semaphore, desiredAccess, name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  auto object = LookupSyncObject(semaphore, NamedObjectType::Semaphore, SEMAPHORE_MODIFY_STATE);
  if (!object) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG before = 0;
  bool tooMany = false;
  bool released = object->Modify([&](SyncState& state) {
    // Modify may run this again after a cut block, so both results are set afresh each round.
    before = state.count;
    // Subtracting avoids the overflow that count + releaseCount could hit: at 2 of 3, releasing 2
    // fails since 2 > 1.
    tooMany = releaseCount > state.maximum - state.count;
    if (tooMany) return false;
    state.count += releaseCount;
    if (state.givesBack) state.takers.ForgetTakes(releaseCount);
    return true;
  });
  if (!released) {
    // Otherwise Modify has already set ERROR_NOACCESS.
    if (tooMany) SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previousCount) *previousCount = before;
  return TRUE;
}
