// The dispatchers' channels: Hello, status reports, device-notification registrations, the
// controls queued for each service and their answers, device events, and the end of a
// service's process.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/Utf.h"
#include "platform/clock/Clock.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/devices/SetupApi.h"
#include "platform/module/Module.h"
#include "platform/process/Process.h"
#include "platform/services/manager/ManagerState.h"
#include "platform/services/manager/ServiceDatabase.h"

namespace lmn45::platform::services {

namespace {

// The maker's device installation, run for every arrival when the drive tree holds it (it
// installs the service instance of a scanner seen for the first time).
void RunDeviceInstallation(const std::wstring& interfacePath) {
  static const wchar_t kInstaller[] = L"C:\\Program Files\\Kestrelon\\Installer\\lmn45devinstall.exe";
  if (lmn45::module::HostFileOf(kInstaller).empty()) return;
  std::wstring commandLine = std::wstring(L"\"") + kInstaller + L"\" \"" + interfacePath + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

void ServiceControlManager::Impl::DeviceChanges() {
  for (const devices::InterfaceChange& change : deviceWatch->Changes()) DeviceChanged(change);
}

void ServiceControlManager::Impl::ColdPlug() {
  // The devices present at the start count as arriving then, so that a scanner plugged in
  // before the manager ran is installed as one plugged in later.
  if (!deviceWatch) return;
  for (const std::wstring& path : deviceWatch->Present()) DeviceChanged({true, path});
}

void ServiceControlManager::Impl::DeviceChanged(const devices::InterfaceChange& change) {
  if (change.arrived) RunDeviceInstallation(change.path);
  std::vector<uint8_t> guid(sizeof(GUID));
  std::memcpy(guid.data(), &GUID_DEVINTERFACE_IMAGE, sizeof(GUID));
  WireWriter data;
  data.U32(DBT_DEVTYP_DEVICEINTERFACE).Bytes(guid).String(change.path);
  for (auto& [key, service] : services) {
    if (service.process.pid == 0 || service.status.dwCurrentState == SERVICE_STOPPED) continue;
    bool wanted = std::any_of(service.registrations.begin(), service.registrations.end(), [](const auto& entry) {
      const Registration& registration = entry.second;
      return (registration.flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0 ||
             registration.classGuid == GUID_DEVINTERFACE_IMAGE;
    });
    if (!wanted) continue;
    PendingControl pending;
    pending.control = SERVICE_CONTROL_DEVICEEVENT;
    pending.eventType = change.arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    pending.data = data.Data();
    Enqueue(service, std::move(pending));
  }
}

void ServiceControlManager::Impl::Hello(uint64_t id, WireReader& fields) {
  std::wstring name = fields.String();
  fields.U32();  // whether the service takes up a channel it had: the daemon knows that itself
  Connection& connection = connections[id];
  auto it = services.find(Lower(name));
  // Only the process that the manager started (or took over) for the service may speak for it.
  if (fields.Failed() || it == services.end() || it->second.process.pid == 0 ||
      it->second.process.pid != connection.pid || it->second.channel != 0) {
    Reply(id, ERROR_ACCESS_DENIED, [](WireWriter& w) { w.Strings({}); });
    return;
  }
  Service& service = it->second;
  connection.service = Lower(name);
  service.channel = id;
  Reply(id, ERROR_SUCCESS, [&](WireWriter& w) { w.Strings(service.args); });
  if (service.startDeadline != 0) {
    service.startDeadline = 0;
    for (uint64_t waiter : service.startWaiters) Reply(waiter, ERROR_SUCCESS);
    service.startWaiters.clear();
  }
  Pump(service);
}

void ServiceControlManager::Impl::ChannelMessage(uint64_t id, Service& service, WireReader& fields, ScmMessage type) {
  switch (type) {
    case ScmMessage::Status: {
      SERVICE_STATUS_PROCESS status = fields.Status();
      if (!fields.Failed()) StatusReported(service, status);
      return;
    }
    case ScmMessage::DeviceRegister: {
      DWORD registrationId = fields.U32();
      DWORD flags = fields.U32();
      std::vector<uint8_t> guid = fields.Bytes();
      if (fields.Failed() || guid.size() != sizeof(GUID)) return;
      Registration registration;
      registration.flags = flags;
      std::memcpy(&registration.classGuid, guid.data(), sizeof(GUID));
      service.registrations[registrationId] = registration;
      return;
    }
    case ScmMessage::DeviceUnregister: {
      DWORD registrationId = fields.U32();
      if (!fields.Failed()) service.registrations.erase(registrationId);
      return;
    }
    case ScmMessage::ControlDone: {
      DWORD sequence = fields.U32();
      DWORD result = fields.U32();
      if (!fields.Failed() && !service.controls.empty() && service.controls.front().sent && sequence == service.sequence) {
        Complete(service, result);
      }
      return;
    }
    default:
      return;
  }
}

void ServiceControlManager::Impl::StatusReported(Service& service, const SERVICE_STATUS_PROCESS& reported) {
  SERVICE_STATUS_PROCESS status = reported;
  status.dwServiceType = reported.dwServiceType != 0 ? reported.dwServiceType : SERVICE_WIN32_OWN_PROCESS;
  status.dwProcessId = reported.dwCurrentState == SERVICE_STOPPED ? 0 : static_cast<DWORD>(service.process.pid);
  status.dwServiceFlags = 0;
  service.status = status;
  if (status.dwCurrentState == SERVICE_STOPPED) {
    service.registrations.clear();
    RemoveIfMarked(service);
  }
  SaveRecords();
  Pump(service);
}

void ServiceControlManager::Impl::Enqueue(Service& service, PendingControl control) {
  control.deadline = clock::Now() + kServiceControlTimeoutMs;
  service.controls.push_back(std::move(control));
  Pump(service);
}

void ServiceControlManager::Impl::Pump(Service& service) {
  if (service.controls.empty() || service.channel == 0) return;
  if (service.controls.front().sent) return;
  // A service sets up what its device events act on while it starts: they wait for its start
  // (and are not sent once it has stopped); other controls go first meanwhile.
  DWORD state = service.status.dwCurrentState;
  if (state == SERVICE_START_PENDING || state == SERVICE_STOPPED) {
    auto next = std::find_if(service.controls.begin(), service.controls.end(),
                             [](const PendingControl& c) { return c.control != SERVICE_CONTROL_DEVICEEVENT; });
    if (next == service.controls.end()) return;
    std::rotate(service.controls.begin(), next, next + 1);
  }
  PendingControl& front = service.controls.front();
  if (connections.count(service.channel) == 0) return;
  front.sent = true;
  ++service.sequence;
  Send(service.channel, WireWriter(ScmMessage::Control)
                            .U32(service.sequence)
                            .U32(front.control)
                            .U32(front.eventType)
                            .Bytes(front.data)
                            .Data());
}

void ServiceControlManager::Impl::Complete(Service& service, DWORD result) {
  PendingControl done = std::move(service.controls.front());
  service.controls.pop_front();
  if (done.replyTo != 0) {
    SERVICE_STATUS_PROCESS status = service.status;
    Reply(done.replyTo, result, [&](WireWriter& w) { w.Status(status); });
  }
  if (done.broadcast != 0) {
    auto it = broadcasts.find(done.broadcast);
    if (it != broadcasts.end()) {
      if (result == ERROR_SUCCESS) ++it->second.delivered;
      if (--it->second.remaining == 0) {
        DWORD delivered = it->second.delivered;
        Reply(it->second.replyTo, ERROR_SUCCESS, [&](WireWriter& w) { w.U32(delivered); });
        broadcasts.erase(it);
      }
    }
  }
  Pump(service);
}

void ServiceControlManager::Impl::ServiceEnded(Service& service, bool reportedCodes, DWORD exitCode) {
  if (!reportedCodes) {
    // Ended without reporting SERVICE_STOPPED.
    DWORD earlier = service.status.dwWin32ExitCode;
    bool timedOut = service.status.dwCurrentState == SERVICE_STOPPED && earlier == ERROR_SERVICE_REQUEST_TIMEOUT;
    service.status = StoppedStatus();
    service.status.dwWin32ExitCode = timedOut ? ERROR_SERVICE_REQUEST_TIMEOUT : ERROR_PROCESS_ABORTED;
    service.status.dwServiceSpecificExitCode = exitCode;
  }
  service.status.dwCurrentState = SERVICE_STOPPED;
  service.status.dwControlsAccepted = 0;
  service.status.dwProcessId = 0;
  service.status.dwCheckPoint = 0;
  service.status.dwWaitHint = 0;
  service.process = ServiceProcess{};
  service.startDeadline = 0;
  for (uint64_t waiter : service.startWaiters) Reply(waiter, ERROR_PROCESS_ABORTED);
  service.startWaiters.clear();
  // A stop or shutdown that the process had been given ended with it; the rest found it gone.
  bool frontSent = !service.controls.empty() && service.controls.front().sent;
  if (service.channel != 0) {
    uint64_t channel = service.channel;
    service.channel = 0;
    Drop(channel);
  }
  for (bool first = true; !service.controls.empty(); first = false) {
    DWORD control = service.controls.front().control;
    bool ended = first && frontSent && (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN);
    Complete(service, ended ? ERROR_SUCCESS : ERROR_SERVICE_NOT_ACTIVE);
  }
  service.registrations.clear();
  RemoveIfMarked(service);
}

void ServiceControlManager::Impl::RemoveIfMarked(const Service& service) {
  ServiceConfig config;
  bool marked = false;
  if (ServiceDatabase::Read(service.name, config, marked) == ERROR_SUCCESS && marked) RemoveService(service.name);
}

std::string ServiceLogPath(const std::wstring& name) { return ServiceLogFolder() + "/" + ToUtf8(name) + ".log"; }

DWORD ServiceControlManager::Impl::RemoveService(const std::wstring& canonical) {
  // A deleted service leaves nothing of the manager's behind: its key and what it wrote.
  DWORD error = ServiceDatabase::Remove(canonical);
  if (error == ERROR_SUCCESS) ::unlink(ServiceLogPath(canonical).c_str());
  return error;
}

}  // namespace lmn45::platform::services
