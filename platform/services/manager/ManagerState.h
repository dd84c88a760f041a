// The state of the service control manager and the operations of its loop, shared by the
// files of lmn45_scm_core: ServiceControlManager.cpp (set-up, the loop, connections, deadlines,
// ended processes), ClientRequests.cpp (the requests of clients) and ServiceChannels.cpp (the
// dispatchers' channels, controls and device events). Everything runs on the loop's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/DeviceWatch.h"
#include "platform/services/ScmWire.h"
#include "platform/services/manager/ServiceControlManager.h"
#include "platform/services/manager/ServiceProcess.h"

#ifndef ERROR_SHUTDOWN_IN_PROGRESS
#define ERROR_SHUTDOWN_IN_PROGRESS 1115L
#endif
#ifndef RPC_X_BAD_STUB_DATA
#define RPC_X_BAD_STUB_DATA 1783L
#endif

namespace lmn45::platform::services {

// Services of the system itself that service dependencies may name: always running.
inline const wchar_t* const kSystemServices[] = {L"RPCSS"};

// How long a stopping manager waits for killed service processes to end.
inline constexpr ULONGLONG kKilledExitWaitMs = 5000;

// Under the manual clock the loop looks at its deadlines this often (real ms).
inline constexpr int kManualClockPollMs = 5;

inline std::wstring Lower(const std::wstring& text) {
  std::wstring lower = text;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower;
}

// What a service process writes on its standard output and error.
inline std::string ServiceLogFolder() { return ScmFolder() + "/log"; }
std::string ServiceLogPath(const std::wstring& name);

inline bool IsSystemService(const std::wstring& name) {
  for (const wchar_t* system : kSystemServices) {
    if (Lower(name) == Lower(system)) return true;
  }
  return false;
}

inline DWORD AcceptBitOf(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return SERVICE_ACCEPT_PAUSE_CONTINUE;
    case SERVICE_CONTROL_SHUTDOWN:
      return SERVICE_ACCEPT_SHUTDOWN;
    case SERVICE_CONTROL_PARAMCHANGE:
      return SERVICE_ACCEPT_PARAMCHANGE;
    case SERVICE_CONTROL_NETBINDADD:
    case SERVICE_CONTROL_NETBINDREMOVE:
    case SERVICE_CONTROL_NETBINDENABLE:
    case SERVICE_CONTROL_NETBINDDISABLE:
      return SERVICE_ACCEPT_NETBINDCHANGE;
    case SERVICE_CONTROL_POWEREVENT:
      return SERVICE_ACCEPT_POWEREVENT;
    case SERVICE_CONTROL_SESSIONCHANGE:
      return SERVICE_ACCEPT_SESSIONCHANGE;
    default:
      return 0;  // interrogate, device events, user-defined controls
  }
}

inline SERVICE_STATUS_PROCESS StoppedStatus() {
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_STOPPED;
  return status;
}

struct Registration {
  DWORD flags = 0;
  GUID classGuid{};
};

struct PendingControl {
  DWORD control = 0;
  DWORD eventType = 0;
  std::vector<uint8_t> data;
  uint64_t replyTo = 0;    // the client connection waiting for the result, or 0
  uint64_t broadcast = 0;  // the injected event it belongs to, or 0
  ULONGLONG deadline = 0;
  bool sent = false;
};

struct Service {
  std::wstring name;
  SERVICE_STATUS_PROCESS status = StoppedStatus();
  ServiceProcess process;       // pid 0 when the service has no process
  uint64_t channel = 0;         // the dispatcher's connection, 0 while none
  std::vector<std::wstring> args;
  std::vector<uint64_t> startWaiters;
  ULONGLONG startDeadline = 0;  // 0: not waiting for the dispatcher
  std::deque<PendingControl> controls;
  DWORD sequence = 0;
  std::map<DWORD, Registration> registrations;
};

struct Connection {
  int fd = -1;
  uid_t uid = 0;
  pid_t pid = 0;
  bool privileged = false;
  std::wstring service;  // a service channel's service (lower-case key)
  std::deque<std::vector<uint8_t>> queue;  // messages the peer's side had no room for yet
  ULONGLONG stalledSince = 0;  // when the peer last took a message while some wait; 0: none wait
  bool closing = false;        // closed at the end of the loop's turn; nothing more is sent or read
  unsigned awaiting = 0;       // requests of a client read and not answered yet
  ULONGLONG idleSince = 0;     // when a client's connection last had none
};

struct Broadcast {
  uint64_t replyTo = 0;
  DWORD remaining = 0;
  DWORD delivered = 0;
};

// A client's connection with no request in progress and nothing waiting to be sent.
inline bool Idle(const Connection& connection) {
  return connection.service.empty() && connection.awaiting == 0 && connection.queue.empty() && !connection.closing;
}

inline bool IsRunning(const Service& service) {
  return service.process.pid != 0 || service.status.dwCurrentState != SERVICE_STOPPED;
}

struct ServiceControlManager::Impl {
  int lockFd = -1;
  int listenFd = -1;
  int epollFd = -1;
  int wakeFd = -1;
  bool acceptPaused = false;  // no descriptor was left for a connection: until one closes or
  std::chrono::steady_clock::time_point acceptResumeAt;  // this time comes
  std::map<uid_t, size_t> connectionsByUser;
  std::set<uid_t> usersRefused;  // refused a connection since they last had room (logged once)
  std::string socketPath;
  uid_t rootOwner = 0;
  std::unique_ptr<devices::DeviceInterfaceWatch> deviceWatch;
  std::thread loop;

  uint64_t nextConnection = 1;
  std::map<uint64_t, Connection> connections;
  std::map<int, uint64_t> connectionByFd;
  std::map<std::wstring, Service> services;  // by lower-case name
  std::map<int, std::wstring> processByPidfd;
  std::map<uint64_t, Broadcast> broadcasts;
  uint64_t nextBroadcast = 1;
  bool stopping = false;
  ULONGLONG stopDeadline = 0;
  bool killed = false;

  ~Impl();
  bool Open(std::string* error);
  void Run();

  // Set-up
  void TakeOverRecords();
  void StartAutomaticServices();

  // Loop
  void Watch(int fd);
  void Unwatch(int fd);
  void WatchOutput(int fd, bool output);
  void Accept();
  bool TakeUserShare(uid_t uid);
  void ResumeAccepting();
  void Read(uint64_t id);
  void Drop(uint64_t id);
  void Send(uint64_t id, const std::vector<uint8_t>& message);
  void Flush(uint64_t id);
  void Close(uint64_t id);
  void DropClosing();
  void Reply(uint64_t id, DWORD error, const std::function<void(WireWriter&)>& fields = nullptr);
  void CheckDeadlines();
  int LoopTimeout() const;
  void DeviceChanges();
  void ColdPlug();
  void DeviceChanged(const devices::InterfaceChange& change);
  void ProcessEnded(int pidfd);
  void BeginStop();
  bool AnyProcess() const;
  void SaveRecords();

  // Requests of clients
  void Request(uint64_t id, WireReader& fields, ScmMessage type);
  DWORD FindService(const std::wstring& name, std::wstring& canonical);
  Service& Runtime(const std::wstring& canonical);
  void StartRequest(uint64_t id, const std::wstring& name, const std::vector<std::wstring>& args);
  DWORD DependencyOrder(const std::wstring& canonical, std::vector<std::wstring>& order,
                        std::set<std::wstring>& visiting, std::set<std::wstring>& done);
  DWORD SpawnService(Service& service, const ServiceConfig& config);
  void ControlRequest(uint64_t id, const std::wstring& name, DWORD control);
  void InjectRequest(uint64_t id, DWORD control, DWORD eventType, const std::vector<uint8_t>& data);

  // Service channels
  void Hello(uint64_t id, WireReader& fields);
  void ChannelMessage(uint64_t id, Service& service, WireReader& fields, ScmMessage type);
  void StatusReported(Service& service, const SERVICE_STATUS_PROCESS& status);
  void Enqueue(Service& service, PendingControl control);
  void Pump(Service& service);
  void Complete(Service& service, DWORD result);
  void ServiceEnded(Service& service, bool reportedCodes, DWORD exitCode);
  void RemoveIfMarked(const Service& service);
  DWORD RemoveService(const std::wstring& canonical);
};

}  // namespace lmn45::platform::services
