#include "platform/sync/SyncObject.h"

using namespace lmn45::platform;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  SyncState initial{};
  initial.manualReset = manualReset ? 1 : 0;
  initial.signalled = initialState ? 1 : 0;
  initial.givesBack = !manualReset && initialState ? 1 : 0;  // a lock of its one signal
  return CreateSyncObject(NamedObjectType::Event, name, initial, attributes);
}

HANDLE OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  return OpenSyncObject(NamedObjectType::Event, desiredAccess, name);
}

BOOL SetEvent(HANDLE event) {
  auto object = LookupSyncObject(event, NamedObjectType::Event, EVENT_MODIFY_STATE);
  if (!object) return FALSE;
  const bool set = object->Modify([](SyncState& state) {
    state.signalled = 1;
    state.takers.ForgetAll();
    return true;
  });
  return set ? TRUE : FALSE;  // false: its memory was cut short and cannot be had again
}

BOOL ResetEvent(HANDLE event) {
  auto object = LookupSyncObject(event, NamedObjectType::Event, EVENT_MODIFY_STATE);
  if (!object) return FALSE;
  object->Modify([](SyncState& state) {
    state.signalled = 0;
    return false;  // nothing for a waiter to see
  });
  return TRUE;
}
