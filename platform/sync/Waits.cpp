/*
 * Turns handles into the waitable objects behind them, checks the right to wait, and runs the
 * shared wait loop on them. A single wait takes the same path as a set of one handle.
 */
#include "platform/sync/Sync.h"

namespace lmn45::platform {

std::shared_ptr<KernelObject> LookupWaitableHandle(HANDLE handle, Waitable** waitable) {
  auto object = LookupHandle(handle);
  Waitable* side = object ? object->AsWaitable() : nullptr;
  if (side == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!side->CanWait()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  *waitable = side;
  return object;
}

bool WaitList::Lookup(DWORD count, const HANDLE* handles, bool distinct) {
  m_held.assign(count, nullptr);
  m_objects.assign(count, nullptr);
  for (DWORD i = 0; i < count; ++i) {
    m_held[i] = LookupWaitableHandle(handles[i], &m_objects[i]);
    if (!m_held[i]) return false;
    // Compares identities, not handle values, so two handles of one object count as a duplicate. A
    // wait for any passes distinct as false and may name an object twice.
    if (distinct)
      for (DWORD j = 0; j < i; ++j)
        if (m_objects[j]->Identity() == m_objects[i]->Identity()) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return false;
        }
  }
  return true;
}

}  // namespace lmn45::platform

using namespace lmn45::platform;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  WaitList list;
  // The list holds a reference to each object until the wait has returned, so the raw pointers
  // from Objects() stay valid throughout.
  if (!list.Lookup(count, handles, waitAll != FALSE)) return WAIT_FAILED;
  return WaitForWaitables(list.Objects(), count, waitAll != FALSE, milliseconds);
}
