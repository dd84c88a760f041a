/*
 * Translates requested access masks into the specific rights of manager and service handles, and
 * tells which right a control needs and what a caller may hold. The functions keep no state and
 * work on bit masks alone; both mappings go through Map with a table of their own. The client
 * calls store the mapped mask in a handle and test later operations against it.
 */
#include "platform/services/ServiceAccess.h"

namespace lmn45::platform::services {
namespace {

constexpr DWORD kGenericBits = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;

struct GenericMapping {
  DWORD read, write, execute, all;
};

DWORD Map(DWORD desired, const GenericMapping& mapping) {
  // The generic bits are removed and their specific rights added, while other bits pass through
  // unchanged. For a service, GENERIC_READ | SERVICE_START becomes the five reading rights plus
  // SERVICE_START.
  DWORD access = desired & ~kGenericBits;
  if (desired & GENERIC_READ) access |= mapping.read;
  if (desired & GENERIC_WRITE) access |= mapping.write;
  if (desired & GENERIC_EXECUTE) access |= mapping.execute;
  if (desired & GENERIC_ALL) access |= mapping.all;
  return access;
}

}  // namespace

DWORD MapManagerAccess(DWORD desired) {
  static const GenericMapping mapping{READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS,
                                      READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG,
                                      READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK, SC_MANAGER_ALL_ACCESS};
  // Every open of the manager connects.
  return Map(desired, mapping) | SC_MANAGER_CONNECT;
}

DWORD MapServiceAccess(DWORD desired) {
  static const GenericMapping mapping{
      READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS,
      READ_CONTROL | SERVICE_CHANGE_CONFIG,
      READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL,
      SERVICE_ALL_ACCESS};
  return Map(desired, mapping);
}

DWORD ControlAccess(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return SERVICE_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_PARAMCHANGE:
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
      return SERVICE_PAUSE_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE:
      return SERVICE_INTERROGATE;
    default:
      // 128 to 255 is the range for controls a service defines itself. Anything else left over,
      // such as SERVICE_CONTROL_SHUTDOWN, yields 0.
      return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL : 0;
  }
}

DWORD AllowedManagerAccess(bool privileged) {
  if (privileged) return SC_MANAGER_ALL_ACCESS;
  return READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
}

DWORD AllowedServiceAccess(bool privileged) {
  if (privileged) return SERVICE_ALL_ACCESS;
  // The same set that GENERIC_READ maps to for a service, so asking for generic reading stays
  // within what an unprivileged caller may hold.
  return READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
         SERVICE_ENUMERATE_DEPENDENTS;
}

}  // namespace lmn45::platform::services
