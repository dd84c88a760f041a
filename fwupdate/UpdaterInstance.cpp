/*
 * Lets one updater run per scanner by means of named Windows objects, each named by a fixed prefix
 * and the scanner's symbolic name. Whoever creates the semaphore first owns the scanner; a later
 * start finds the name taken, signals the first one's event and gives up.
 */
#include "fwupdate/UpdaterInstance.h"

#include "fwupdate/FwUpdaterDefs.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"

namespace {

SECURITY_ATTRIBUTES SharedAttributes() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = lmn45::security::NamedObjectSecurityDescriptor();
  attributes.bInheritHandle = FALSE;
  return attributes;
}

}  // namespace

std::wstring UpdaterObjectSuffix(const std::wstring& symbolicName) {
  std::wstring suffix = symbolicName;
  for (wchar_t& c : suffix)
    if (c == L'\\') c = L'_';
  return suffix;
}

std::wstring UpdaterSemaphoreName(const std::wstring& symbolicName) {
  return FW_UPDATER_SEMAPHORE + UpdaterObjectSuffix(symbolicName);
}

std::wstring UpdaterEventName(const std::wstring& symbolicName) {
  return FW_UPDATER_EVENT + UpdaterObjectSuffix(symbolicName);
}

bool SignalRunningUpdater(const std::wstring& eventName) {
  SECURITY_ATTRIBUTES attributes = SharedAttributes();
  HANDLE event = CreateEventW(&attributes, FALSE, FALSE, eventName.c_str());
  // CreateEventW asks for full access to an existing event; opening it asks just for the right to
  // signal.
  if (!event && GetLastError() == ERROR_ACCESS_DENIED) event = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str());
  if (!event) return false;
  BOOL signalled = SetEvent(event);
  CloseHandle(event);
  return signalled != FALSE;
}

HANDLE ClaimUpdaterInstance(const std::wstring& symbolicName) {
  SECURITY_ATTRIBUTES attributes = SharedAttributes();
  SetLastError(ERROR_SUCCESS);
  HANDLE semaphore = CreateSemaphoreW(&attributes, 1, 1, UpdaterSemaphoreName(symbolicName).c_str());
  if (semaphore && GetLastError() != ERROR_ALREADY_EXISTS) return semaphore;
  // Closed at once, or this process would keep the name alive after the running updater ends.
  if (semaphore) CloseHandle(semaphore);
  SignalRunningUpdater(UpdaterEventName(symbolicName));
  return nullptr;
}
