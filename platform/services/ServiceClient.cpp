// The client calls: each one request to the daemon of the root. A handle remembers what it
// was opened for and with which rights; the daemon checks the caller's rights again.
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <set>

#include "platform/services/ScmWire.h"
#include "platform/services/ServiceAccess.h"

using namespace lmn45::platform::services;

namespace {

// The record behind an SC_HANDLE, whose value is the record's address. The access mask holds
// rights after mapping, without generic bits, and the name stays empty for a manager handle.
struct ScHandle {
  bool manager = false;
  DWORD access = 0;
  std::wstring name;  // a service handle's service
};

// The set owns the records of open handles. A handle from a caller is compared with the set under
// the lock before it is dereferenced, so a closed or made-up value gives an error instead of a
// read through a bad pointer.
struct HandleTable {
  std::mutex lock;
  std::set<ScHandle*> handles;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives static destructors of other modules
  return *table;
}

SC_HANDLE Enter(std::unique_ptr<ScHandle> handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  // Ownership passes from the unique_ptr to the table here; CloseServiceHandle deletes the record.
  ScHandle* raw = handle.release();
  table.handles.insert(raw);
  return reinterpret_cast<SC_HANDLE>(raw);
}

// A copy of the handle's record; false (ERROR_INVALID_HANDLE set) for an unknown handle or one
// of the wrong kind.
bool Lookup(SC_HANDLE handle, bool manager, ScHandle& out) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.handles.find(reinterpret_cast<ScHandle*>(handle));
  if (it == table.handles.end() || (*it)->manager != manager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Copied while the lock is held, so the caller can wait for the daemon without the lock, and
  // another thread closing the handle meanwhile does not pull the record away.
  out = **it;
  return true;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The service handle's record when it holds `needed`; else the last error is set.
bool ServiceWith(SC_HANDLE handle, DWORD needed, ScHandle& service) {
  if (!Lookup(handle, false, service)) return false;
  // Tests that no needed bit is missing, not merely that one is present, which matters when needed
  // combines several rights.
  if ((service.access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// The configuration in the caller's buffer: the structure, then its strings.
bool PackServiceConfig(const ServiceConfig& config, LPQUERY_SERVICE_CONFIGW out, DWORD size, LPDWORD needed) {
  std::wstring dependencies;
  // Each name brings its own null and one more ends the list: "a" and "bc" become a, 0, b, c, 0,
  // 0. An empty list is a single null.
  for (const auto& name : config.dependencies) dependencies += name + L'\0';
  dependencies += L'\0';
  // The loops below and the placed indexes follow this order; a string added here needs a larger
  // placed array, a larger loop bound and its own assignment.
  const std::wstring* texts[] = {&config.binaryPath, &config.loadOrderGroup, &dependencies, &config.startName,
                                 &config.displayName};
  size_t total = sizeof(QUERY_SERVICE_CONFIGW);
  for (const std::wstring* text : texts) total += (text->size() + 1) * sizeof(WCHAR);
  *needed = static_cast<DWORD>(total);
  // The needed size has been stored by now, so a caller can pass a null buffer first, allocate
  // that many bytes and call again.
  if (out == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  // The strings lie directly behind the structure in the same buffer, and the pointers set below
  // refer into it. They are valid as long as the caller keeps the buffer in place.
  WCHAR* at = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(out) + sizeof(QUERY_SERVICE_CONFIGW));
  LPWSTR placed[5];
  for (size_t i = 0; i < 5; ++i) {
    placed[i] = at;
    std::wmemcpy(at, texts[i]->data(), texts[i]->size());
    at += texts[i]->size();
    *at++ = 0;
  }
  out->dwServiceType = config.serviceType;
  out->dwStartType = config.startType;
  out->dwErrorControl = config.errorControl;
  out->lpBinaryPathName = placed[0];
  out->lpLoadOrderGroup = placed[1];
  // No load-order tag is kept; CreateServiceW refuses a request for one.
  out->dwTagId = 0;
  out->lpDependencies = placed[2];
  out->lpServiceStartName = placed[3];
  out->lpDisplayName = placed[4];
  SetLastError(ERROR_SUCCESS);
  return true;
}

std::wstring Text(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

// A double-null-terminated list of names.
std::vector<std::wstring> NameList(LPCWSTR list) {
  std::vector<std::wstring> names;
  if (list == nullptr) return names;
  // Steps over each name and its null and stops at the empty name that ends the list. For a, 0, b,
  // 0, 0 it yields "a" and "b"; a list without the second null would be read past its end.
  for (const wchar_t* at = list; *at != 0; at += std::wcslen(at) + 1) names.emplace_back(at);
  return names;
}

SERVICE_STATUS_PROCESS ReadStatusReply(const ManagerReply& reply) {
  WireReader fields = reply.Fields();
  SERVICE_STATUS_PROCESS status = fields.Status();
  // A truncated reply may have filled the first fields; the caller gets a status of zeros rather
  // than a mixture.
  if (fields.Failed()) status = SERVICE_STATUS_PROCESS{};
  return status;
}

}  // namespace

extern "C" {

SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  // A null or empty machine name means this one. Any other name is answered here, without a
  // request, as an unreachable server.
  if (lpMachineName != nullptr && *lpMachineName != 0) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (lpDatabaseName != nullptr && ::wcscasecmp(lpDatabaseName, SERVICES_ACTIVE_DATABASEW) != 0) {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  // The mapped mask goes to the daemon and into the handle, so later checks such as the one in
  // CreateServiceW see specific rights and need no knowledge of generic ones.
  DWORD access = MapManagerAccess(dwDesiredAccess);
  ManagerReply reply = CallManager(WireWriter(ScmMessage::OpenManager).U32(access));
  if (reply.error != ERROR_SUCCESS) {
    SetLastError(reply.error);
    return nullptr;
  }
  auto handle = std::make_unique<ScHandle>();
  handle->manager = true;
  handle->access = access;
  SetLastError(ERROR_SUCCESS);
  return Enter(std::move(handle));
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                         LPCWSTR lpServiceStartName, LPCWSTR lpPassword) {
  ScHandle manager;
  if (!Lookup(hSCManager, true, manager)) return nullptr;
  if ((manager.access & SC_MANAGER_CREATE_SERVICE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A non-null tag pointer asks for a load-order tag, which is not supported, so it is rejected
  // along with a missing name or path.
  if (lpServiceName == nullptr || lpBinaryPathName == nullptr || lpdwTagId != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ServiceConfig config;
  config.name = lpServiceName;
  // Without a display name, or with an empty one, the service is shown under its service name.
  config.displayName = lpDisplayName && *lpDisplayName ? lpDisplayName : lpServiceName;
  config.serviceType = dwServiceType;
  config.startType = dwStartType;
  config.errorControl = dwErrorControl;
  config.binaryPath = lpBinaryPathName;
  config.loadOrderGroup = Text(lpLoadOrderGroup);
  config.dependencies = NameList(lpDependencies);
  // Otherwise the default of ServiceConfig, LocalSystem, stays in place.
  if (lpServiceStartName != nullptr && *lpServiceStartName != 0) config.startName = lpServiceStartName;
  WireWriter request(ScmMessage::CreateService);
  WriteConfig(request, config);
  ManagerReply reply = CallManager(request);
  if (reply.error != ERROR_SUCCESS) {
    SetLastError(reply.error);
    return nullptr;
  }
  auto handle = std::make_unique<ScHandle>();
  handle->access = MapServiceAccess(dwDesiredAccess);
  // The handle keeps the name from the reply, not the caller's spelling, and later requests
  // through this handle send that one.
  handle->name = reply.Fields().String();
  SetLastError(ERROR_SUCCESS);
  return Enter(std::move(handle));
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  ScHandle manager;
  if (!Lookup(hSCManager, true, manager)) return nullptr;
  if (lpServiceName == nullptr) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  DWORD access = MapServiceAccess(dwDesiredAccess);
  // The daemon reads the fields by position, so the name has to come before the access mask.
  ManagerReply reply = CallManager(WireWriter(ScmMessage::OpenService).String(lpServiceName).U32(access));
  if (reply.error != ERROR_SUCCESS) {
    SetLastError(reply.error);
    return nullptr;
  }
  auto handle = std::make_unique<ScHandle>();
  handle->access = access;
  handle->name = reply.Fields().String();
  SetLastError(ERROR_SUCCESS);
  return Enter(std::move(handle));
}

BOOL DeleteService(SC_HANDLE hService) {
  ScHandle service;
  if (!ServiceWith(hService, DELETE, service)) return FALSE;
  ManagerReply reply = CallManager(WireWriter(ScmMessage::DeleteService).String(service.name));
  if (reply.error != ERROR_SUCCESS) return Fail(reply.error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  ScHandle service;
  if (!ServiceWith(hService, SERVICE_START, service)) return FALSE;
  std::vector<std::wstring> args;
  // The arguments are gathered completely before anything is sent, so one null entry fails the
  // call without starting the service. With a count of 0 the vector may be null.
  for (DWORD i = 0; i < dwNumServiceArgs; ++i) {
    if (lpServiceArgVectors == nullptr || lpServiceArgVectors[i] == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    args.emplace_back(lpServiceArgVectors[i]);
  }
  ManagerReply reply = CallManager(WireWriter(ScmMessage::StartService).String(service.name).Strings(args));
  if (reply.error != ERROR_SUCCESS) return Fail(reply.error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  ScHandle service;
  // Plain Lookup rather than ServiceWith, because the right depends on the control, and the
  // parameters are checked before the rights.
  if (!Lookup(hService, false, service)) return FALSE;
  if (lpServiceStatus == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DWORD needed = ControlAccess(dwControl);
  // This must come before the rights test: with needed at 0 no bit could be missing, and a control
  // that clients cannot send would pass.
  if (needed == 0) return Fail(ERROR_INVALID_PARAMETER);
  if ((service.access & needed) != needed) return Fail(ERROR_ACCESS_DENIED);
  ManagerReply reply = CallManager(WireWriter(ScmMessage::ControlService).String(service.name).U32(dwControl));
  // The status is filled in even when the daemon refused the control, so the caller can see the
  // state behind the refusal; a refusal without status fields gives zeros. If no daemon answered,
  // the caller's structure is left untouched.
  if (reply.error != RPC_S_SERVER_UNAVAILABLE) {
    SERVICE_STATUS_PROCESS status = ReadStatusReply(reply);
    *lpServiceStatus = SERVICE_STATUS{status.dwServiceType,     status.dwCurrentState,
                                      status.dwControlsAccepted, status.dwWin32ExitCode,
                                      status.dwServiceSpecificExitCode, status.dwCheckPoint,
                                      status.dwWaitHint};
  }
  if (reply.error != ERROR_SUCCESS) return Fail(reply.error);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, DWORD InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
  ScHandle service;
  if (!Lookup(hService, false, service)) return FALSE;
  // The checks run in a fixed order: level, size pointer, buffer, then rights. A size query with a
  // null buffer therefore learns the size even through a handle without SERVICE_QUERY_STATUS.
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
  if (pcbBytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (lpBuffer == nullptr || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if ((service.access & SERVICE_QUERY_STATUS) == 0) return Fail(ERROR_ACCESS_DENIED);
  ManagerReply reply = CallManager(WireWriter(ScmMessage::QueryStatus).String(service.name));
  if (reply.error != ERROR_SUCCESS) return Fail(reply.error);
  SERVICE_STATUS_PROCESS status = ReadStatusReply(reply);
  // Copied as bytes, since a byte pointer from the caller promises no alignment for the structure.
  std::memcpy(lpBuffer, &status, sizeof(status));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig, DWORD cbBufSize,
                         LPDWORD pcbBytesNeeded) {
  ScHandle service;
  if (!ServiceWith(hService, SERVICE_QUERY_CONFIG, service)) return FALSE;
  if (pcbBytesNeeded == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The daemon is asked even for a pure size query, because the size depends on the current
  // strings. The configuration can change between two calls, so a buffer sized by the first may be
  // too small for the second.
  ManagerReply reply = CallManager(WireWriter(ScmMessage::QueryConfig).String(service.name));
  if (reply.error != ERROR_SUCCESS) return Fail(reply.error);
  WireReader fields = reply.Fields();
  ServiceConfig config = ReadConfig(fields);
  // A configuration that breaks off is reported like a missing daemon, and nothing is written to
  // the caller's buffer or size.
  if (fields.Failed()) return Fail(RPC_S_SERVER_UNAVAILABLE);
  return PackServiceConfig(config, lpServiceConfig, cbBufSize, pcbBytesNeeded) ? TRUE : FALSE;
}

// Closes manager and service handles alike and sends nothing to the daemon. Closing the same
// handle again finds no entry and fails with ERROR_INVALID_HANDLE.
BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.handles.find(reinterpret_cast<ScHandle*>(hSCObject));
  if (it == table.handles.end()) return Fail(ERROR_INVALID_HANDLE);
  // The record may go before its entry, as erasing by iterator does not look at what the stored
  // pointer refers to.
  delete *it;
  table.handles.erase(it);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // extern "C"

namespace lmn45::platform::services {

namespace {

DWORD Inject(const WireWriter& request, DWORD* delivered) {
  ManagerReply reply = CallManager(request);
  // The count is set to 0 on failure, so the caller does not read a stale number. The error is
  // returned as the result; this function does not set the last error.
  if (delivered != nullptr) *delivered = reply.error == ERROR_SUCCESS ? reply.Fields().U32() : 0;
  return reply.error;
}

}  // namespace

DWORD InjectPowerEvent(DWORD eventType, DWORD* delivered) {
  return Inject(WireWriter(ScmMessage::InjectPower).U32(eventType), delivered);
}

DWORD InjectSessionChange(DWORD eventType, DWORD sessionId, DWORD* delivered) {
  return Inject(WireWriter(ScmMessage::InjectSession).U32(eventType).U32(sessionId), delivered);
}

DWORD ListServices(std::vector<ServiceListEntry>& services) {
  services.clear();
  ManagerReply reply = CallManager(WireWriter(ScmMessage::ListServices));
  if (reply.error != ERROR_SUCCESS) return reply.error;
  WireReader fields = reply.Fields();
  uint32_t count = fields.U32();
  // The count comes from the message and is not used to reserve memory. The loop ends at the first
  // failed read, so a count larger than the content costs no extra rounds.
  for (uint32_t i = 0; i < count && !fields.Failed(); ++i) {
    ServiceListEntry entry;
    entry.name = fields.String();
    entry.displayName = fields.String();
    entry.status = fields.Status();
    // An entry cut off in the middle is dropped.
    if (!fields.Failed()) services.push_back(entry);
  }
  // Complete entries read before a break stay in the list although an error is returned, so
  // callers must look at the result before relying on the list being complete.
  return fields.Failed() ? RPC_S_SERVER_UNAVAILABLE : ERROR_SUCCESS;
}

}  // namespace lmn45::platform::services
