// The requests of clients: each answered at once, or (a start, a control, an injected event)
// once the service has answered.
#include <sys/stat.h>

#include "platform/base/Utf.h"
#include "platform/clock/Clock.h"
#include "platform/services/ServiceAccess.h"
#include "platform/services/manager/ManagerState.h"
#include "platform/services/manager/ServiceDatabase.h"
#include "platform/session/Session.h"

namespace lmn45::platform::services {

// Each case reads all its fields before it acts, so a message that is too short or has bytes left
// over is answered with RPC_X_BAD_STUB_DATA and changes nothing. The rights are looked at next,
// then the work is done. A case either replies itself or hands the id to StartRequest,
// ControlRequest or InjectRequest, which then owe the client its one answer.
void ServiceControlManager::Impl::Request(uint64_t id, WireReader& fields, ScmMessage type) {
  const Connection& caller = connections[id];
  const bool privileged = caller.privileged;
  auto malformed = [&] { Reply(id, RPC_X_BAD_STUB_DATA); };
  auto needsRights = [&] {
    if (privileged) return false;
    Reply(id, ERROR_ACCESS_DENIED);
    return true;
  };

  switch (type) {
    case ScmMessage::OpenManager: {
      DWORD access = fields.U32();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      // One bit beyond the allowed ones refuses the whole open: with 0101 allowed, a request for
      // 0110 leaves 0010 and is denied.
      Reply(id, (access & ~AllowedManagerAccess(privileged)) != 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
      return;
    }
    case ScmMessage::OpenService: {
      std::wstring name = fields.String();
      DWORD access = fields.U32();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      std::wstring canonical;
      DWORD error = FindService(name, canonical);
      // The access is judged only for a service that exists, so an unknown name keeps the error of
      // FindService.
      if (error == ERROR_SUCCESS && (access & ~AllowedServiceAccess(privileged)) != 0) error = ERROR_ACCESS_DENIED;
      Reply(id, error, [&](WireWriter& w) { w.String(canonical); });
      return;
    }
    case ScmMessage::CreateService: {
      ServiceConfig config = ReadConfig(fields);
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      if (needsRights()) return;
      DWORD error = ServiceDatabase::Create(config);
      Reply(id, error, [&](WireWriter& w) { w.String(config.name); });
      return;
    }
    case ScmMessage::DeleteService: {
      std::wstring name = fields.String();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      if (needsRights()) return;
      std::wstring canonical;
      ServiceConfig config;
      bool marked = false;
      DWORD error = FindService(name, canonical);
      if (error == ERROR_SUCCESS) error = ServiceDatabase::Read(canonical, config, marked);
      // A second delete of a service that still runs ends here, as the first one has already
      // marked it.
      if (error == ERROR_SUCCESS && marked) error = ERROR_SERVICE_MARKED_FOR_DELETE;
      if (error == ERROR_SUCCESS) {
        auto it = services.find(Lower(canonical));
        bool running = it != services.end() && IsRunning(it->second);
        // A service with a process or a state other than stopped keeps its database entry and its
        // runtime state for now and is only marked. With neither, it is removed at once, and its
        // runtime entry goes with it.
        error = running ? ServiceDatabase::MarkForDelete(canonical) : RemoveService(canonical);
        if (!running && it != services.end()) services.erase(it);
      }
      Reply(id, error);
      return;
    }
    case ScmMessage::StartService: {
      std::wstring name = fields.String();
      std::vector<std::wstring> args = fields.Strings();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      if (needsRights()) return;
      StartRequest(id, name, args);
      return;
    }
    case ScmMessage::ControlService: {
      std::wstring name = fields.String();
      DWORD control = fields.U32();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      // Interrogate is the one control that a caller without rights may send, since it asks a
      // service for its status and does not change its state.
      if (control != SERVICE_CONTROL_INTERROGATE && needsRights()) return;
      ControlRequest(id, name, control);
      return;
    }
    case ScmMessage::QueryStatus: {
      std::wstring name = fields.String();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      std::wstring canonical;
      DWORD error = FindService(name, canonical);
      // A service without an entry in the runtime map is reported as stopped. The map holds run
      // state only, so a missing entry is no error as long as FindService knows the name.
      SERVICE_STATUS_PROCESS status = StoppedStatus();
      if (auto it = services.find(Lower(canonical)); error == ERROR_SUCCESS && it != services.end()) {
        status = it->second.status;
      }
      Reply(id, error, [&](WireWriter& w) { w.Status(status); });
      return;
    }
    case ScmMessage::QueryConfig: {
      std::wstring name = fields.String();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      std::wstring canonical;
      ServiceConfig config;
      bool marked = false;
      DWORD error = FindService(name, canonical);
      if (error == ERROR_SUCCESS) error = ServiceDatabase::Read(canonical, config, marked);
      Reply(id, error, [&](WireWriter& w) { WriteConfig(w, config); });
      return;
    }
    case ScmMessage::InjectPower: {
      DWORD eventType = fields.U32();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      if (needsRights()) return;
      InjectRequest(id, SERVICE_CONTROL_POWEREVENT, eventType, {});
      return;
    }
    case ScmMessage::InjectSession: {
      DWORD eventType = fields.U32();
      DWORD session = fields.U32();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      if (needsRights()) return;
      if (eventType < WTS_CONSOLE_CONNECT || eventType > WTS_SESSION_UNLOCK) {
        Reply(id, ERROR_INVALID_PARAMETER);
        return;
      }
      // The console's session changes with the event, before the services hear of it.
      if (eventType == WTS_CONSOLE_CONNECT) {
        session::SetActiveConsoleSessionId(session);
      } else if (eventType == WTS_CONSOLE_DISCONNECT && WTSGetActiveConsoleSessionId() == session) {
        // Only the session that is on the console can leave it: with session 2 there, a disconnect
        // of session 1 changes nothing, and the event still goes out to the services.
        session::SetActiveConsoleSessionId(WTS_NO_CONSOLE_SESSION);
      }
      InjectRequest(id, SERVICE_CONTROL_SESSIONCHANGE, eventType, WireWriter().U32(session).Data());
      return;
    }
    case ScmMessage::ListServices: {
      if (!fields.AtEnd()) return malformed();
      std::vector<std::wstring> names = ServiceDatabase::Names();
      Reply(id, ERROR_SUCCESS, [&](WireWriter& w) {
        // The count goes first, because the entries of name, display name and status follow one
        // another with no end mark.
        w.U32(static_cast<uint32_t>(names.size()));
        for (const auto& name : names) {
          ServiceConfig config;
          bool marked = false;
          ServiceDatabase::Read(name, config, marked);
          auto it = services.find(Lower(name));
          w.String(name).String(config.displayName).Status(it != services.end() ? it->second.status : StoppedStatus());
        }
      });
      return;
    }
    default:
      malformed();
      return;
  }
}

// Walks the dependencies depth first and appends a service after all that it needs. If A needs B
// and C, and B needs C, the order becomes C, B, A. The set visiting holds the path from the first
// service down to this one, and done holds the finished ones, so the shared C is listed once and
// is not taken for a circle.
DWORD ServiceControlManager::Impl::DependencyOrder(const std::wstring& canonical, std::vector<std::wstring>& order,
                                                   std::set<std::wstring>& visiting, std::set<std::wstring>& done) {
  std::wstring key = Lower(canonical);
  if (done.count(key) != 0) return ERROR_SUCCESS;
  // Meeting a service again on its own path is a circle: with A needing B and B needing A, the
  // second visit to A ends the walk.
  if (visiting.count(key) != 0) return ERROR_CIRCULAR_DEPENDENCY;
  visiting.insert(key);
  ServiceConfig config;
  bool marked = false;
  if (ServiceDatabase::Read(canonical, config, marked) != ERROR_SUCCESS) return ERROR_SERVICE_DEPENDENCY_DELETED;
  for (const std::wstring& dependency : config.dependencies) {
    // Services of the system count as running and have no database entry here, so they must be
    // skipped before the look-up, which would report them as deleted.
    if (IsSystemService(dependency)) continue;
    std::wstring found;
    if (dependency.empty() || dependency[0] == L'+' || ServiceDatabase::Find(dependency, found) != ERROR_SUCCESS) {
      // Load-order groups are not kept: a group dependency is one that does not exist.
      return ERROR_SERVICE_DEPENDENCY_DELETED;
    }
    DWORD error = DependencyOrder(found, order, visiting, done);
    if (error != ERROR_SUCCESS) return error;
  }
  // The service leaves the path before its caller goes on to the next dependency. The error
  // returns above skip this, which does no harm: an error ends the whole walk and StartRequest
  // makes new sets for each start.
  visiting.erase(key);
  done.insert(key);
  order.push_back(canonical);
  return ERROR_SUCCESS;
}

// An id of 0 means that no client waits, and the result is then dropped. All checks of the
// requested service and of its dependency tree come before the first process is started, so a
// refusal up to that point leaves nothing running.
void ServiceControlManager::Impl::StartRequest(uint64_t id, const std::wstring& name,
                                               const std::vector<std::wstring>& args) {
  auto answer = [&](DWORD error) {
    if (id != 0) Reply(id, error);
  };
  if (stopping) return answer(ERROR_SHUTDOWN_IN_PROGRESS);
  std::wstring canonical;
  ServiceConfig config;
  bool marked = false;
  DWORD error = FindService(name, canonical);
  if (error == ERROR_SUCCESS) error = ServiceDatabase::Read(canonical, config, marked);
  if (error != ERROR_SUCCESS) return answer(error);
  if (marked) return answer(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (config.startType == SERVICE_DISABLED) return answer(ERROR_SERVICE_DISABLED);
  // Any state but stopped counts as running here, so a second start during START_PENDING or
  // STOP_PENDING is refused too.
  if (auto it = services.find(Lower(canonical)); it != services.end() && it->second.status.dwCurrentState != SERVICE_STOPPED) {
    return answer(ERROR_SERVICE_ALREADY_RUNNING);
  }
  std::vector<std::wstring> order;
  std::set<std::wstring> visiting, done;
  error = DependencyOrder(canonical, order, visiting, done);
  if (error != ERROR_SUCCESS) return answer(error);
  // Dependencies first: each one that is not running is started (the requested one is last).
  for (const std::wstring& dependency : order) {
    if (Lower(dependency) == Lower(canonical)) break;
    Service& service = Runtime(dependency);
    // A dependency that is paused or in a pending state is left as it is, as only a stopped one
    // needs a process.
    if (service.status.dwCurrentState != SERVICE_STOPPED) continue;
    ServiceConfig dependencyConfig;
    bool dependencyMarked = false;
    ServiceDatabase::Read(dependency, dependencyConfig, dependencyMarked);
    if (dependencyMarked || dependencyConfig.startType == SERVICE_DISABLED ||
        SpawnService(service, dependencyConfig) != ERROR_SUCCESS) {
      return answer(ERROR_SERVICE_DEPENDENCY_FAIL);
    }
  }
  Service& service = Runtime(canonical);
  service.args = args;
  error = SpawnService(service, config);
  if (error != ERROR_SUCCESS) return answer(error);
  // Success is not answered here: the process exists, but the service has not reported yet. The
  // client's id waits in the entry, and several clients can wait there.
  if (id != 0) service.startWaiters.push_back(id);
}

// Makes the process and brings the runtime entry to START_PENDING without waiting for the service
// itself. When the process cannot be made, the entry stays stopped and keeps the error as its exit
// code, where a later status query finds it.
DWORD ServiceControlManager::Impl::SpawnService(Service& service, const ServiceConfig& config) {
  ::mkdir(ServiceLogFolder().c_str(), 0755);
  // The start's time-out counts from before the process runs: once it runs it may be seen (and
  // the clock moved on) before this thread goes on.
  const ULONGLONG startDeadline = clock::Now() + kServiceStartTimeoutMs;
  ServiceProcess process;
  DWORD error = StartServiceProcess(service.name, config.binaryPath, ServiceLogPath(service.name), process);
  // Starts from a clean status, so that exit codes and accepted controls of an earlier run do not
  // show up in this one.
  service.status = StoppedStatus();
  if (error != ERROR_SUCCESS) {
    service.status.dwWin32ExitCode = error;
    return error;
  }
  service.process = process;
  service.status.dwServiceType = config.serviceType;
  service.status.dwCurrentState = SERVICE_START_PENDING;
  service.status.dwProcessId = static_cast<DWORD>(process.pid);
  service.status.dwWaitHint = 2000;
  // The channel and the device registrations belonged to the earlier process; the new one has to
  // connect and register for itself.
  service.channel = 0;
  service.registrations.clear();
  service.startDeadline = startDeadline;
  if (process.pidfd >= 0) {
    // The loop learns of an ended process by its descriptor, and this entry leads from there back
    // to the service. It holds the lower-case name, which is the key of the services map.
    processByPidfd[process.pidfd] = Lower(service.name);
    Watch(process.pidfd);
  }
  // Saved once the entry describes the new process, so that a later manager of the root can take
  // it over.
  SaveRecords();
  return ERROR_SUCCESS;
}

// The checks run in a fixed order and the first error stays: unknown name, unknown control,
// stopped, pending, not accepted. A refusal is answered at once together with the current status;
// a control that passes is queued and answered when its result is known.
void ServiceControlManager::Impl::ControlRequest(uint64_t id, const std::wstring& name, DWORD control) {
  std::wstring canonical;
  DWORD error = FindService(name, canonical);
  SERVICE_STATUS_PROCESS status = StoppedStatus();
  auto it = services.find(Lower(canonical));
  if (error == ERROR_SUCCESS && it != services.end()) status = it->second.status;
  if (error == ERROR_SUCCESS && ControlAccess(control) == 0) error = ERROR_INVALID_PARAMETER;
  if (error == ERROR_SUCCESS && status.dwCurrentState == SERVICE_STOPPED) error = ERROR_SERVICE_NOT_ACTIVE;
  if (error == ERROR_SUCCESS &&
      (status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_STOP_PENDING)) {
    error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  }
  DWORD accept = AcceptBitOf(control);
  // A control without an accept bit, such as interrogate or a user-defined one, skips this test.
  // For a service that accepts only STOP (1), a pause needs bit 2, and 1 & 2 = 0 refuses it.
  if (error == ERROR_SUCCESS && accept != 0 && (status.dwControlsAccepted & accept) == 0) {
    error = ERROR_INVALID_SERVICE_CONTROL;
  }
  if (error != ERROR_SUCCESS) {
    Reply(id, error, [&](WireWriter& w) { w.Status(status); });
    return;
  }
  PendingControl pending;
  pending.control = control;
  pending.replyTo = id;
  // The iterator is valid here: without a runtime entry the status would have been the stopped
  // one, and the request would have ended above.
  Enqueue(it->second, std::move(pending));
}

// Sends one event to the services that accept it and gives the client a single answer for all. The
// shared Broadcast entry counts the controls still out, and each queued control carries its id.
// With three services, one stopped and one without the accept bit, remaining becomes 1.
void ServiceControlManager::Impl::InjectRequest(uint64_t id, DWORD control, DWORD eventType,
                                                const std::vector<uint8_t>& data) {
  uint64_t broadcastId = nextBroadcast++;
  Broadcast& broadcast = broadcasts[broadcastId];
  broadcast.replyTo = id;
  DWORD accept = AcceptBitOf(control);
  for (auto& [key, service] : services) {
    DWORD state = service.status.dwCurrentState;
    if (service.process.pid == 0 || state == SERVICE_STOPPED || state == SERVICE_START_PENDING ||
        state == SERVICE_STOP_PENDING || (service.status.dwControlsAccepted & accept) == 0) {
      continue;
    }
    PendingControl pending;
    pending.control = control;
    pending.eventType = eventType;
    pending.data = data;
    pending.broadcast = broadcastId;
    // Counted before Enqueue gets the control, so the count already includes it when the queue is
    // worked on.
    ++broadcast.remaining;
    Enqueue(service, std::move(pending));
  }
  // With no service to hear the event, no completion would ever answer the client or remove the
  // entry, so both are done here, with 0 as the number delivered.
  if (broadcast.remaining == 0) {
    broadcasts.erase(broadcastId);
    Reply(id, ERROR_SUCCESS, [](WireWriter& w) { w.U32(0); });
  }
}

}  // namespace lmn45::platform::services
