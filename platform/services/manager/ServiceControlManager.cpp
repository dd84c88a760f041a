#include "platform/services/manager/ServiceControlManager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/base/Utf.h"
#include "platform/clock/Clock.h"
#include "platform/devices/DeviceBroadcast.h"
#include "platform/devices/DeviceWatch.h"
#include "platform/devices/SetupApi.h"
#include "platform/fs/Root.h"
#include "platform/services/ScmWire.h"
#include "platform/services/ServiceAccess.h"
#include "platform/services/manager/RunningRecords.h"
#include "platform/services/manager/ServiceDatabase.h"
#include "platform/services/manager/ServiceProcess.h"
#include "platform/session/Session.h"

#ifndef ERROR_SHUTDOWN_IN_PROGRESS
#define ERROR_SHUTDOWN_IN_PROGRESS 1115L
#endif
#ifndef RPC_X_BAD_STUB_DATA
#define RPC_X_BAD_STUB_DATA 1783L
#endif

namespace lmn45::platform::services {
namespace {

// Services of the system itself that service dependencies may name: always running.
const wchar_t* const kSystemServices[] = {L"RPCSS"};

// How long a stopping manager waits for killed service processes to end.
constexpr ULONGLONG kKilledExitWaitMs = 5000;

// Under the manual clock the loop looks at its deadlines this often (real ms).
constexpr int kManualClockPollMs = 5;

std::wstring Lower(const std::wstring& text) {
  std::wstring lower = text;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  return lower;
}

bool IsSystemService(const std::wstring& name) {
  for (const wchar_t* system : kSystemServices) {
    if (Lower(name) == Lower(system)) return true;
  }
  return false;
}

DWORD AcceptBitOf(DWORD control) {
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

SERVICE_STATUS_PROCESS StoppedStatus() {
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
};

struct Broadcast {
  uint64_t replyTo = 0;
  DWORD remaining = 0;
  DWORD delivered = 0;
};

}  // namespace

struct ServiceControlManager::Impl {
  int lockFd = -1;
  int listenFd = -1;
  int epollFd = -1;
  int wakeFd = -1;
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
  void Accept();
  void Read(uint64_t id);
  void Drop(uint64_t id);
  void Reply(uint64_t id, DWORD error, const std::function<void(WireWriter&)>& fields = nullptr);
  void CheckDeadlines();
  int LoopTimeout() const;
  void DeviceChanges();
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
};

namespace {

bool IsRunning(const Service& service) { return service.process.pid != 0 || service.status.dwCurrentState != SERVICE_STOPPED; }

}  // namespace

ServiceControlManager::Impl::~Impl() {
  for (auto& [id, connection] : connections) ::close(connection.fd);
  for (auto& [pidfd, name] : processByPidfd) ::close(pidfd);
  if (listenFd >= 0) {
    ::unlink(socketPath.c_str());
    ::close(listenFd);
  }
  if (epollFd >= 0) ::close(epollFd);
  if (wakeFd >= 0) ::close(wakeFd);
  if (lockFd >= 0) ::close(lockFd);  // lets the root go
}

bool ServiceControlManager::Impl::Open(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  std::string root = fs::Root();
  std::string folder = ScmFolder();
  ::mkdir(root.c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return fail("cannot reach the root " + root);
  rootOwner = info.st_uid;

  lockFd = ::open(ScmLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0) return fail("cannot open " + ScmLockPath() + ": " + std::strerror(errno));
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) return fail("another lmn45scm serves the root " + root);

  socketPath = ScmSocketPath();
  std::string staging = socketPath + "." + std::to_string(::getpid());
  sockaddr_un address{};
  if (socketPath.size() + 16 >= sizeof(address.sun_path)) return fail("the root's path is too long for a socket");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, staging.c_str(), staging.size() + 1);
  listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  ::unlink(staging.c_str());
  if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listenFd, 64) != 0) {
    ::unlink(staging.c_str());
    return fail(std::string("cannot listen: ") + std::strerror(errno));
  }
  // Every user may connect; what a caller may do is decided by its credentials.
  ::chmod(staging.c_str(), 0666);
  // In place of a socket that a killed daemon may have left.
  if (::rename(staging.c_str(), socketPath.c_str()) != 0) {
    ::unlink(staging.c_str());
    return fail(std::string("cannot place the socket: ") + std::strerror(errno));
  }

  epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epollFd < 0 || wakeFd < 0) return fail("cannot make the event loop");
  Watch(listenFd);
  Watch(wakeFd);
  deviceWatch = std::make_unique<devices::DeviceInterfaceWatch>();
  if (deviceWatch->Fd() >= 0) Watch(deviceWatch->Fd());

  TakeOverRecords();
  StartAutomaticServices();
  return true;
}

void ServiceControlManager::Impl::Watch(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
}

void ServiceControlManager::Impl::Unwatch(int fd) { ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr); }

void ServiceControlManager::Impl::TakeOverRecords() {
  for (const RunningRecord& record : LoadRunningRecords()) {
    std::wstring canonical;
    if (ServiceDatabase::Find(record.name, canonical) != ERROR_SUCCESS) continue;
    Service& service = Runtime(canonical);
    ServiceProcess process;
    if (FindProcess(record.pid, record.startTime, process)) {
      // Its dispatcher connects again by itself; until then it keeps its last status.
      service.process = process;
      service.status = record.status;
      service.status.dwProcessId = static_cast<DWORD>(record.pid);
      if (service.status.dwCurrentState == SERVICE_START_PENDING) {
        service.startDeadline = clock::Now() + kServiceStartTimeoutMs;
      }
      processByPidfd[process.pidfd] = Lower(canonical);
      Watch(process.pidfd);
    } else {
      ServiceEnded(service, record.status.dwCurrentState == SERVICE_STOPPED, 0);
    }
  }
  SaveRecords();
}

void ServiceControlManager::Impl::StartAutomaticServices() {
  for (const std::wstring& name : ServiceDatabase::Names()) {
    ServiceConfig config;
    bool marked = false;
    if (ServiceDatabase::Read(name, config, marked) != ERROR_SUCCESS) continue;
    if (config.startType != SERVICE_AUTO_START || marked) continue;
    auto it = services.find(Lower(name));
    if (it != services.end() && IsRunning(it->second)) continue;
    StartRequest(0, name, {});
  }
}

void ServiceControlManager::Impl::SaveRecords() {
  std::vector<RunningRecord> records;
  for (const auto& [key, service] : services) {
    if (service.process.pid == 0) continue;
    records.push_back({service.name, service.process.pid, service.process.startTime, service.status});
  }
  SaveRunningRecords(records);
}

Service& ServiceControlManager::Impl::Runtime(const std::wstring& canonical) {
  Service& service = services[Lower(canonical)];
  service.name = canonical;
  return service;
}

DWORD ServiceControlManager::Impl::FindService(const std::wstring& name, std::wstring& canonical) {
  return ServiceDatabase::Find(name, canonical);
}

int ServiceControlManager::Impl::LoopTimeout() const {
  ULONGLONG earliest = 0;
  auto consider = [&](ULONGLONG deadline) {
    if (deadline != 0 && (earliest == 0 || deadline < earliest)) earliest = deadline;
  };
  for (const auto& [key, service] : services) {
    consider(service.startDeadline);
    if (!service.controls.empty()) consider(service.controls.front().deadline);
  }
  if (stopping) consider(stopDeadline);
  if (earliest == 0) return -1;
  if (clock::IsManual()) return kManualClockPollMs;
  ULONGLONG now = clock::Now();
  return earliest <= now ? 0 : static_cast<int>(std::min<ULONGLONG>(earliest - now, 60000));
}

void ServiceControlManager::Impl::Run() {
  std::vector<epoll_event> events(64);
  for (;;) {
    if (stopping && (!AnyProcess() || (killed && clock::Now() >= stopDeadline))) return;
    int count = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), LoopTimeout());
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) {
      int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == listenFd) {
        Accept();
      } else if (fd == wakeFd) {
        uint64_t value;
        ssize_t ignored = ::read(wakeFd, &value, sizeof(value));
        (void)ignored;
        BeginStop();
      } else if (deviceWatch && fd == deviceWatch->Fd()) {
        DeviceChanges();
      } else if (processByPidfd.count(fd) != 0) {
        ProcessEnded(fd);
      } else if (auto it = connectionByFd.find(fd); it != connectionByFd.end()) {
        Read(it->second);
      }
    }
    CheckDeadlines();
  }
}

bool ServiceControlManager::Impl::AnyProcess() const { return !processByPidfd.empty(); }

void ServiceControlManager::Impl::BeginStop() {
  if (stopping) return;
  stopping = true;
  stopDeadline = clock::Now() + kServiceShutdownTimeoutMs;
  for (auto& [key, service] : services) {
    if (service.process.pid == 0 || service.status.dwCurrentState == SERVICE_STOPPED) continue;
    if ((service.status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) == 0) {
      KillProcess(service.process);  // it cannot be told
      continue;
    }
    PendingControl shutdown;
    shutdown.control = SERVICE_CONTROL_SHUTDOWN;
    Enqueue(service, std::move(shutdown));
  }
}

void ServiceControlManager::Impl::Accept() {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
      ::close(fd);
      continue;
    }
    uint64_t id = nextConnection++;
    Connection& connection = connections[id];
    connection.fd = fd;
    connection.uid = peer.uid;
    connection.pid = peer.pid;
    connection.privileged = peer.uid == 0 || peer.uid == rootOwner;
    connectionByFd[fd] = id;
    Watch(fd);
  }
}

void ServiceControlManager::Impl::Drop(uint64_t id) {
  auto it = connections.find(id);
  if (it == connections.end()) return;
  std::wstring serviceKey = it->second.service;
  Unwatch(it->second.fd);
  ::close(it->second.fd);
  connectionByFd.erase(it->second.fd);
  connections.erase(it);
  if (!serviceKey.empty()) {
    auto service = services.find(serviceKey);
    if (service != services.end() && service->second.channel == id) {
      // The dispatcher is gone; a control in flight is sent again when it comes back.
      service->second.channel = 0;
      if (!service->second.controls.empty()) service->second.controls.front().sent = false;
    }
  }
}

void ServiceControlManager::Impl::Reply(uint64_t id, DWORD error, const std::function<void(WireWriter&)>& fields) {
  auto it = connections.find(id);
  if (it == connections.end()) return;
  WireWriter reply(ScmMessage::Reply);
  reply.U32(error);
  if (fields) fields(reply);
  SendPacket(it->second.fd, reply.Data());
}

void ServiceControlManager::Impl::Read(uint64_t id) {
  auto it = connections.find(id);
  if (it == connections.end()) return;
  std::vector<uint8_t> packet;
  if (!ReceivePacket(it->second.fd, packet)) {
    Drop(id);
    return;
  }
  WireReader fields(packet.data(), packet.size());
  auto type = static_cast<ScmMessage>(fields.U32());
  if (!it->second.service.empty()) {
    auto service = services.find(it->second.service);
    if (service != services.end() && service->second.channel == id) {
      ChannelMessage(id, service->second, fields, type);
    }
    return;
  }
  if (type == ScmMessage::Hello) {
    Hello(id, fields);
    return;
  }
  Request(id, fields, type);
}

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
      Reply(id, (access & ~AllowedManagerAccess(privileged)) != 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
      return;
    }
    case ScmMessage::OpenService: {
      std::wstring name = fields.String();
      DWORD access = fields.U32();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      std::wstring canonical;
      DWORD error = FindService(name, canonical);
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
      if (error == ERROR_SUCCESS && marked) error = ERROR_SERVICE_MARKED_FOR_DELETE;
      if (error == ERROR_SUCCESS) {
        auto it = services.find(Lower(canonical));
        bool running = it != services.end() && IsRunning(it->second);
        error = running ? ServiceDatabase::MarkForDelete(canonical) : ServiceDatabase::Remove(canonical);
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
      if (control != SERVICE_CONTROL_INTERROGATE && needsRights()) return;
      ControlRequest(id, name, control);
      return;
    }
    case ScmMessage::QueryStatus: {
      std::wstring name = fields.String();
      if (fields.Failed() || !fields.AtEnd()) return malformed();
      std::wstring canonical;
      DWORD error = FindService(name, canonical);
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
        session::SetActiveConsoleSessionId(WTS_NO_CONSOLE_SESSION);
      }
      InjectRequest(id, SERVICE_CONTROL_SESSIONCHANGE, eventType, WireWriter().U32(session).Data());
      return;
    }
    case ScmMessage::ListServices: {
      if (!fields.AtEnd()) return malformed();
      std::vector<std::wstring> names = ServiceDatabase::Names();
      Reply(id, ERROR_SUCCESS, [&](WireWriter& w) {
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

DWORD ServiceControlManager::Impl::DependencyOrder(const std::wstring& canonical, std::vector<std::wstring>& order,
                                                   std::set<std::wstring>& visiting, std::set<std::wstring>& done) {
  std::wstring key = Lower(canonical);
  if (done.count(key) != 0) return ERROR_SUCCESS;
  if (visiting.count(key) != 0) return ERROR_CIRCULAR_DEPENDENCY;
  visiting.insert(key);
  ServiceConfig config;
  bool marked = false;
  if (ServiceDatabase::Read(canonical, config, marked) != ERROR_SUCCESS) return ERROR_SERVICE_DEPENDENCY_DELETED;
  for (const std::wstring& dependency : config.dependencies) {
    if (IsSystemService(dependency)) continue;
    std::wstring found;
    if (dependency.empty() || dependency[0] == L'+' || ServiceDatabase::Find(dependency, found) != ERROR_SUCCESS) {
      // Load-order groups are not kept: a group dependency is one that does not exist.
      return ERROR_SERVICE_DEPENDENCY_DELETED;
    }
    DWORD error = DependencyOrder(found, order, visiting, done);
    if (error != ERROR_SUCCESS) return error;
  }
  visiting.erase(key);
  done.insert(key);
  order.push_back(canonical);
  return ERROR_SUCCESS;
}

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
  if (id != 0) service.startWaiters.push_back(id);
}

DWORD ServiceControlManager::Impl::SpawnService(Service& service, const ServiceConfig& config) {
  std::string logFolder = ScmFolder() + "/log";
  ::mkdir(logFolder.c_str(), 0755);
  ServiceProcess process;
  DWORD error = StartServiceProcess(service.name, config.binaryPath, logFolder + "/" + ToUtf8(service.name) + ".log",
                                    process);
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
  service.channel = 0;
  service.registrations.clear();
  service.startDeadline = clock::Now() + kServiceStartTimeoutMs;
  if (process.pidfd >= 0) {
    processByPidfd[process.pidfd] = Lower(service.name);
    Watch(process.pidfd);
  }
  SaveRecords();
  return ERROR_SUCCESS;
}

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
  Enqueue(it->second, std::move(pending));
}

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
    ++broadcast.remaining;
    Enqueue(service, std::move(pending));
  }
  if (broadcast.remaining == 0) {
    broadcasts.erase(broadcastId);
    Reply(id, ERROR_SUCCESS, [](WireWriter& w) { w.U32(0); });
  }
}

void ServiceControlManager::Impl::DeviceChanges() {
  for (const devices::InterfaceChange& change : deviceWatch->Changes()) {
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
}

void ServiceControlManager::Impl::Enqueue(Service& service, PendingControl control) {
  control.deadline = clock::Now() + kServiceControlTimeoutMs;
  service.controls.push_back(std::move(control));
  Pump(service);
}

void ServiceControlManager::Impl::Pump(Service& service) {
  if (service.controls.empty() || service.channel == 0) return;
  PendingControl& front = service.controls.front();
  if (front.sent) return;
  auto it = connections.find(service.channel);
  if (it == connections.end()) return;
  front.sent = true;
  ++service.sequence;
  SendPacket(it->second.fd, WireWriter(ScmMessage::Control)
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

void ServiceControlManager::Impl::CheckDeadlines() {
  ULONGLONG now = clock::Now();
  for (auto& [key, service] : services) {
    if (service.startDeadline != 0 && now >= service.startDeadline) {
      // The process never connected its dispatcher: it is ended, the start fails.
      service.startDeadline = 0;
      KillProcess(service.process);
      service.status = StoppedStatus();
      service.status.dwWin32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
      service.status.dwProcessId = 0;
      for (uint64_t waiter : service.startWaiters) Reply(waiter, ERROR_SERVICE_REQUEST_TIMEOUT);
      service.startWaiters.clear();
      SaveRecords();
    }
    while (!service.controls.empty() && now >= service.controls.front().deadline) {
      Complete(service, ERROR_SERVICE_REQUEST_TIMEOUT);
    }
  }
  if (stopping && !killed && now >= stopDeadline) {
    killed = true;
    stopDeadline = now + kKilledExitWaitMs;
    for (auto& [key, service] : services) KillProcess(service.process);
  }
}

void ServiceControlManager::Impl::ProcessEnded(int pidfd) {
  std::wstring key = processByPidfd[pidfd];
  processByPidfd.erase(pidfd);
  Unwatch(pidfd);
  auto it = services.find(key);
  if (it == services.end() || it->second.process.pidfd != pidfd) {
    ServiceProcess orphan{0, pidfd, 0, true};
    CollectExit(orphan);
    return;
  }
  Service& service = it->second;
  // What the process sent before it ended (its last status above all) counts first.
  while (service.channel != 0) {
    auto connection = connections.find(service.channel);
    if (connection == connections.end()) break;
    pollfd look{connection->second.fd, POLLIN, 0};
    if (::poll(&look, 1, 0) <= 0) break;
    Read(service.channel);
  }
  DWORD exitCode = CollectExit(service.process);
  ServiceEnded(service, service.status.dwCurrentState == SERVICE_STOPPED, exitCode);
  SaveRecords();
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
  if (ServiceDatabase::Read(service.name, config, marked) == ERROR_SUCCESS && marked) {
    ServiceDatabase::Remove(service.name);
  }
}

std::unique_ptr<ServiceControlManager> ServiceControlManager::Start(std::string* error) {
  auto impl = std::make_unique<Impl>();
  if (!impl->Open(error)) return nullptr;
  Impl* raw = impl.get();
  impl->loop = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<ServiceControlManager>(new ServiceControlManager(std::move(impl)));
}

ServiceControlManager::ServiceControlManager(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ServiceControlManager::~ServiceControlManager() {
  uint64_t one = 1;
  ssize_t ignored = ::write(m_impl->wakeFd, &one, sizeof(one));
  (void)ignored;
  if (m_impl->loop.joinable()) m_impl->loop.join();
  SaveRunningRecords({});
}

}  // namespace lmn45::platform::services
