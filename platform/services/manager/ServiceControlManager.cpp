/*
 * Runs the service manager's daemon on one thread: an epoll loop over the listening socket, the
 * client and dispatcher connections, the device watch, a wake eventfd and one pidfd per service
 * process. Open takes the root's lock and places the socket before it takes over or starts
 * services, and only then does Start hand the state to the loop thread. Packets come in through
 * Read, which sends them on as requests or channel messages; answers leave through Send, which
 * queues what a socket cannot take. CheckDeadlines and DropClosing end each round, so timeouts and
 * closings are settled after the events.
 */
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
#include <cstdio>
#include <cstring>

#include "platform/clock/Clock.h"
#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"
#include "platform/services/manager/ManagerState.h"
#include "platform/services/manager/RunningRecords.h"
#include "platform/services/manager/ServiceDatabase.h"

namespace lmn45::platform::services {
namespace {

// The system's limit on waiting connections: many clients that come at once are all taken.
int ListenBacklog() {
  // Stands when the file cannot be read or holds no positive number.
  int limit = SOMAXCONN;
  if (FILE* file = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
    int value = 0;
    if (std::fscanf(file, "%d", &value) == 1 && value > 0) limit = value;
    std::fclose(file);
  }
  return limit;
}

}  // namespace

// The order matters: the socket is unlinked while the lock is still held, otherwise a daemon that
// starts meanwhile could lose the socket it has just placed. listenFd is made only after the lock
// is won, so a daemon refused at the lock leaves the other's socket alone.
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

// On failure the descriptors opened so far stay in the members, and the destructor closes them.
bool ServiceControlManager::Impl::Open(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  std::string root = fs::Root();
  fs::FileDescriptor folder = fs::OpenOwnFolder(kScmFolderName, kScmFolderMode);
  if (!folder.Valid()) return fail("the folder " + ScmFolder() + " is not this user's: " + std::strerror(errno));
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0) return fail("cannot reach the root " + root);
  rootOwner = info.st_uid;

  // The manager's alone (0600): no other user can open it, so none can hold it.
  const std::string lockPath = ScmLockPath();
  // The file is opened by its bare name relative to the folder already checked, hence the cut
  // after the last slash.
  lockFd = fs::OpenOwnFileIn(folder.Get(), lockPath.substr(lockPath.find_last_of('/') + 1).c_str(), O_RDWR, 0600).Release();
  if (lockFd < 0) return fail("cannot open " + lockPath + ": " + std::strerror(errno));
  // The lock lasts as long as lockFd stays open, so the system releases it even when the daemon is
  // killed.
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) return fail("another lmn45scm serves the root " + root);

  socketPath = ScmSocketPath();
  // Bound under a name of its own and renamed once it listens, so that clients find at the final
  // path either the old socket or one that is ready.
  std::string staging = socketPath + "." + std::to_string(::getpid());
  sockaddr_un address{};
  // The 16 leaves room for what staging adds: a dot, the process id and the closing zero. For
  // ".12345" that is 7 bytes. With the 108 bytes of sun_path on Linux, the longest path taken has
  // 91.
  if (socketPath.size() + 16 >= sizeof(address.sun_path)) return fail("the root's path is too long for a socket");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, staging.c_str(), staging.size() + 1);
  listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  ::unlink(staging.c_str());
  if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listenFd, ListenBacklog()) != 0) {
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

  // Records come first, so that an automatic service still running is not started twice. The
  // devices come last, when the services they concern have processes and can be queued events.
  TakeOverRecords();
  StartAutomaticServices();
  ColdPlug();
  return true;
}

// Level-triggered: a descriptor with something left unread is reported again at the next wait, so
// Read can take a single packet each time.
void ServiceControlManager::Impl::Watch(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
}

void ServiceControlManager::Impl::Unwatch(int fd) { ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr); }

// EPOLLOUT is asked for only while messages are queued; a socket with room is always writable and
// would keep the loop from sleeping.
void ServiceControlManager::Impl::WatchOutput(int fd, bool output) {
  epoll_event event{};
  event.events = EPOLLIN | (output ? EPOLLOUT : 0u);
  event.data.fd = fd;
  ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event);
}

// The start time goes with the process id because the system gives ids out again: the same id with
// another start time is another process.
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
        // The start gets a whole new timeout, not what was left of the old one; Hello clears it
        // when the dispatcher connects.
        service.startDeadline = clock::Now() + kServiceStartTimeoutMs;
      }
      // A pidfd becomes readable when its process ends, which also works for a process that is not
      // this daemon's child.
      processByPidfd[process.pidfd] = Lower(canonical);
      Watch(process.pidfd);
    } else {
      ServiceEnded(service, record.status.dwCurrentState == SERVICE_STOPPED, 0);
    }
  }
  // Rewritten at once, so that records whose process or database entry is gone are not read again
  // by a later daemon.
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
    // Id 0 stands for no connection: nobody waits for the result.
    StartRequest(0, name, {});
  }
}

// Writes the whole set each time; a service without a process is simply left out, which is how its
// record disappears.
void ServiceControlManager::Impl::SaveRecords() {
  std::vector<RunningRecord> records;
  for (const auto& [key, service] : services) {
    if (service.process.pid == 0) continue;
    records.push_back({service.name, service.process.pid, service.process.startTime, service.status});
  }
  SaveRunningRecords(records);
}

// Makes the entry on first use. The key is lower case, so spellings that differ only in case share
// one entry, while name keeps the canonical spelling.
Service& ServiceControlManager::Impl::Runtime(const std::wstring& canonical) {
  Service& service = services[Lower(canonical)];
  service.name = canonical;
  return service;
}

DWORD ServiceControlManager::Impl::FindService(const std::wstring& name, std::wstring& canonical) {
  return ServiceDatabase::Find(name, canonical);
}

// Milliseconds until the next thing CheckDeadlines has to do, or -1 to wait for events alone. A
// new kind of deadline must be added in both places, or the loop may sleep past it.
int ServiceControlManager::Impl::LoopTimeout() const {
  ULONGLONG earliest = 0;
  // A deadline of 0 means none is set.
  auto consider = [&](ULONGLONG deadline) {
    if (deadline != 0 && (earliest == 0 || deadline < earliest)) earliest = deadline;
  };
  for (const auto& [key, service] : services) {
    consider(service.startDeadline);
    if (!service.controls.empty()) consider(service.controls.front().deadline);
  }
  for (const auto& [id, connection] : connections) {
    if (!connection.queue.empty()) consider(connection.stalledSince + kConnectionStallTimeoutMs);
    if (Idle(connection)) consider(connection.idleSince + kClientIdleTimeoutMs);
  }
  if (stopping) consider(stopDeadline);
  int timeout = -1;
  if (earliest != 0) {
    ULONGLONG now = clock::Now();
    // A manual clock can move while the loop sleeps, so it is polled at a fixed step. Otherwise a
    // deadline already past gives 0, one 1500 ms away gives 1500, and one 90000 ms away gives
    // 60000, after which the rest is worked out anew.
    timeout = clock::IsManual() ? kManualClockPollMs
                                : earliest <= now ? 0 : static_cast<int>(std::min<ULONGLONG>(earliest - now, 60000));
  }
  if (acceptPaused) {
    // The pause counts in real time: the descriptors it waits for are not the platform clock's.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(acceptResumeAt - std::chrono::steady_clock::now());
    // Rounding up keeps the last fraction from becoming a wait of 0: 0.4 ms left gives 1, not a
    // spin until the pause ends. A pause already over is clamped to 0.
    int resume = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kAcceptPauseMs));
    if (timeout < 0 || resume < timeout) timeout = resume;
  }
  return timeout;
}

void ServiceControlManager::Impl::Run() {
  std::vector<epoll_event> events(64);
  for (;;) {
    // Once stopping, the loop ends when no process is left, or when the killed ones have had their
    // extra time, so a process that does not go away cannot hold it forever.
    if (stopping && (!AnyProcess() || (killed && clock::Now() >= stopDeadline))) return;
    int count = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), LoopTimeout());
    // An interrupted wait leaves count at -1: no events are handled, but the deadlines are still
    // checked.
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) {
      int fd = events[static_cast<size_t>(i)].data.fd;
      uint32_t ready = events[static_cast<size_t>(i)].events;
      if (fd == listenFd) {
        Accept();
      } else if (fd == wakeFd) {
        uint64_t value;
        // Reading sets the eventfd's counter back to zero; left unread, it would wake every later
        // wait at once.
        ssize_t ignored = ::read(wakeFd, &value, sizeof(value));
        (void)ignored;
        BeginStop();
      } else if (deviceWatch && fd == deviceWatch->Fd()) {
        DeviceChanges();
      } else if (processByPidfd.count(fd) != 0) {
        // Each descriptor is looked up when its turn comes, since an earlier event of the same
        // batch may have dropped it; one that is in none of the maps is passed over.
        ProcessEnded(fd);
      } else if (auto it = connectionByFd.find(fd); it != connectionByFd.end()) {
        uint64_t id = it->second;
        if ((ready & EPOLLOUT) != 0) Flush(id);
        if ((ready & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) Read(id);
      }
    }
    CheckDeadlines();
    // Connections marked by Close go here, when no handler is using them any more.
    DropClosing();
  }
}

bool ServiceControlManager::Impl::AnyProcess() const { return !processByPidfd.empty(); }

void ServiceControlManager::Impl::BeginStop() {
  // A second wake must not push the deadline further out.
  if (stopping) return;
  stopping = true;
  stopDeadline = clock::Now() + kServiceShutdownTimeoutMs;
  for (auto& [key, service] : services) {
    if (service.process.pid == 0 || service.status.dwCurrentState == SERVICE_STOPPED) continue;
    if ((service.status.dwControlsAccepted & SERVICE_ACCEPT_SHUTDOWN) == 0) {
      KillProcess(service.process);  // it cannot be told
      continue;
    }
    // If the dispatcher is not connected, the control waits in the queue for its Hello;
    // stopDeadline bounds that wait too.
    PendingControl shutdown;
    shutdown.control = SERVICE_CONTROL_SHUTDOWN;
    Enqueue(service, std::move(shutdown));
  }
}

// Takes connections until none is waiting.
void ServiceControlManager::Impl::Accept() {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
      // The waiting connection stays waiting; looking again at once would only spin. A
      // connection that closes, or the pause's end, lets the manager look again (descriptors
      // may be given back elsewhere: by the service processes' ends, by other programs).
      Unwatch(listenFd);
      acceptPaused = true;
      acceptResumeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
    }
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The share is asked for last because a granted one counts at once and is given back only by
    // Drop, which a connection refused here never reaches.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !TakeUserShare(peer.uid)) {
      ::close(fd);
      continue;
    }
    // Ids are not used again as descriptors are, so a late reply to a dropped client finds no
    // connection instead of reaching whoever got the same descriptor.
    uint64_t id = nextConnection++;
    Connection& connection = connections[id];
    connection.fd = fd;
    connection.uid = peer.uid;
    connection.pid = peer.pid;
    connection.privileged = peer.uid == 0 || peer.uid == rootOwner;
    connection.idleSince = clock::Now();
    connectionByFd[fd] = id;
    Watch(fd);
  }
}

// One more connection of the user, unless it holds its bound (the first refusal since it last
// had room is logged).
bool ServiceControlManager::Impl::TakeUserShare(uid_t uid) {
  size_t& held = connectionsByUser[uid];
  if (held < kConnectionsPerUser) {
    ++held;
    return true;
  }
  // insert reports true only if the user was not yet in the set; Drop takes the user out again
  // when one of its connections ends.
  if (usersRefused.insert(uid).second) {
    std::fprintf(stderr, "lmn45scm: refused a connection of user %u: it holds %zu connections, the most one user may hold\n",
                 static_cast<unsigned>(uid), kConnectionsPerUser);
  }
  return false;
}

// Connections that waited during the pause are reported as soon as the socket is watched again.
void ServiceControlManager::Impl::ResumeAccepting() {
  if (!acceptPaused) return;
  acceptPaused = false;
  Watch(listenFd);
}

void ServiceControlManager::Impl::Drop(uint64_t id) {
  auto it = connections.find(id);
  if (it == connections.end()) return;
  // Copied, because the connection is erased before the service is looked at.
  std::wstring serviceKey = it->second.service;
  Unwatch(it->second.fd);
  ::close(it->second.fd);
  connectionByFd.erase(it->second.fd);
  if (auto user = connectionsByUser.find(it->second.uid); user != connectionsByUser.end() && --user->second == 0) {
    connectionsByUser.erase(user);
  }
  usersRefused.erase(it->second.uid);
  connections.erase(it);
  ResumeAccepting();
  if (!serviceKey.empty()) {
    auto service = services.find(serviceKey);
    // ServiceEnded sets channel to 0 before it drops the connection, so this part is skipped then
    // and the controls are left for it to complete.
    if (service != services.end() && service->second.channel == id) {
      // The dispatcher is gone; a control in flight is sent again when it comes back.
      service->second.channel = 0;
      // The next Hello makes Pump send it under a new sequence number; its deadline stays the old
      // one.
      if (!service->second.controls.empty()) service->second.controls.front().sent = false;
    }
  }
}

// Tries the socket directly and queues only when it is full. While anything is queued, a new
// message goes behind it, or the client would get its messages out of order.
void ServiceControlManager::Impl::Send(uint64_t id, const std::vector<uint8_t>& message) {
  auto it = connections.find(id);
  if (it == connections.end() || it->second.closing) return;
  Connection& connection = it->second;
  if (connection.queue.empty()) {
    Sent sent = SendPacketNow(connection.fd, message);
    if (sent == Sent::Whole) return;
    if (sent == Sent::Failed) return Close(id);
    connection.stalledSince = clock::Now();
    WatchOutput(connection.fd, true);
  } else if (connection.queue.size() >= kConnectionQueueMessages) {
    return Close(id);  // it does not keep up with what it asks for
  }
  connection.queue.push_back(message);
}

void ServiceControlManager::Impl::Flush(uint64_t id) {
  auto it = connections.find(id);
  if (it == connections.end() || it->second.closing) return;
  Connection& connection = it->second;
  bool taken = false;
  while (!connection.queue.empty()) {
    Sent sent = SendPacketNow(connection.fd, connection.queue.front());
    if (sent == Sent::Full) break;
    if (sent == Sent::Failed) return Close(id);
    connection.queue.pop_front();
    taken = true;
  }
  if (connection.queue.empty()) {
    WatchOutput(connection.fd, false);
  } else if (taken) {
    // Any message taken restarts the stall time, so a slow reader is kept and only one that takes
    // nothing is closed.
    connection.stalledSince = clock::Now();
  }
}

// Only marks. Send is called in the middle of work on a service, as in Pump, and a Drop there
// would change that service's channel and controls under its caller.
void ServiceControlManager::Impl::Close(uint64_t id) {
  auto it = connections.find(id);
  if (it != connections.end()) it->second.closing = true;
}

void ServiceControlManager::Impl::DropClosing() {
  // Ids are gathered first, since Drop erases from the map being walked.
  std::vector<uint64_t> closing;
  for (const auto& [id, connection] : connections) {
    if (connection.closing) closing.push_back(id);
  }
  for (uint64_t id : closing) Drop(id);
}

void ServiceControlManager::Impl::Reply(uint64_t id, DWORD error, const std::function<void(WireWriter&)>& fields) {
  WireWriter reply(ScmMessage::Reply);
  reply.U32(error);
  if (fields) fields(reply);
  Send(id, reply.Data());
  auto it = connections.find(id);
  // The idle time begins when the last owed reply is given: with two requests open, the first
  // reply leaves 1 and does not touch idleSince.
  if (it != connections.end() && it->second.awaiting > 0 && --it->second.awaiting == 0) {
    it->second.idleSince = clock::Now();
  }
}

void ServiceControlManager::Impl::Read(uint64_t id) {
  auto it = connections.find(id);
  if (it == connections.end() || it->second.closing) return;
  std::vector<uint8_t> packet;
  Received received = ReceivePacketNow(it->second.fd, packet);
  if (received == Received::Nothing) return;
  if (received == Received::Closed) {
    Drop(id);
    return;
  }
  WireReader fields(packet.data(), packet.size());
  auto type = static_cast<ScmMessage>(fields.U32());
  // A connection that has said Hello carries only channel messages, which get no Reply. If the
  // service has since let go of this channel, the packet is ignored.
  if (!it->second.service.empty()) {
    auto service = services.find(it->second.service);
    if (service != services.end() && service->second.channel == id) {
      ChannelMessage(id, service->second, fields, type);
    }
    return;
  }
  // Counted before the dispatch, because Reply may run inside it and counts down.
  ++it->second.awaiting;  // each request gets one reply
  if (type == ScmMessage::Hello) {
    Hello(id, fields);
    return;
  }
  Request(id, fields, type);
}

void ServiceControlManager::Impl::CheckDeadlines() {
  ULONGLONG now = clock::Now();
  for (auto& [key, service] : services) {
    if (service.startDeadline != 0 && now >= service.startDeadline) {
      // The process never connected its dispatcher: it is ended, the start fails.
      service.startDeadline = 0;
      KillProcess(service.process);
      // Marked stopped before the process is gone: ProcessEnded then takes the codes as reported,
      // and the timeout is not overwritten by ERROR_PROCESS_ABORTED.
      service.status = StoppedStatus();
      service.status.dwWin32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
      service.status.dwProcessId = 0;
      for (uint64_t waiter : service.startWaiters) Reply(waiter, ERROR_SERVICE_REQUEST_TIMEOUT);
      service.startWaiters.clear();
      SaveRecords();
    }
    // Complete removes the front and pumps the next. An answer that still comes for the old
    // control no longer matches the sequence or finds nothing sent, and is ignored.
    while (!service.controls.empty() && now >= service.controls.front().deadline) {
      Complete(service, ERROR_SERVICE_REQUEST_TIMEOUT);
    }
  }
  for (auto& [id, connection] : connections) {
    // It has taken nothing of what waits for it for too long.
    if (!connection.queue.empty() && now - connection.stalledSince >= kConnectionStallTimeoutMs) {
      connection.closing = true;
    }
    // A client's that sends no request: one that stopped short holds a descriptor for nothing.
    if (Idle(connection) && now - connection.idleSince >= kClientIdleTimeoutMs) connection.closing = true;
  }
  if (acceptPaused && std::chrono::steady_clock::now() >= acceptResumeAt) ResumeAccepting();
  // stopDeadline serves twice: first as the time the services have to shut down, then as the time
  // the killed ones have to disappear.
  if (stopping && !killed && now >= stopDeadline) {
    killed = true;
    stopDeadline = now + kKilledExitWaitMs;
    for (auto& [key, service] : services) KillProcess(service.process);
  }
}

void ServiceControlManager::Impl::ProcessEnded(int pidfd) {
  // Copied before the erase that would destroy it.
  std::wstring key = processByPidfd[pidfd];
  processByPidfd.erase(pidfd);
  Unwatch(pidfd);
  auto it = services.find(key);
  // The service is gone or has another process by now; the exit is collected without touching any
  // service's state.
  if (it == services.end() || it->second.process.pidfd != pidfd) {
    ServiceProcess orphan{0, pidfd, 0, true};
    CollectExit(orphan);
    return;
  }
  Service& service = it->second;
  // What the process sent before it ended (its last status above all) counts first.
  while (service.channel != 0) {
    auto connection = connections.find(service.channel);
    if (connection == connections.end() || connection->second.closing) break;
    pollfd look{connection->second.fd, POLLIN, 0};
    if (::poll(&look, 1, 0) <= 0) break;
    Read(service.channel);
  }
  // Collected first, since ServiceEnded resets service.process. A service that reported stopped
  // keeps its own codes; any other gets ERROR_PROCESS_ABORTED with this exit code as the specific
  // one.
  DWORD exitCode = CollectExit(service.process);
  ServiceEnded(service, service.status.dwCurrentState == SERVICE_STOPPED, exitCode);
  SaveRecords();
}

std::unique_ptr<ServiceControlManager> ServiceControlManager::Start(std::string* error) {
  auto impl = std::make_unique<Impl>();
  if (!impl->Open(error)) return nullptr;
  Impl* raw = impl.get();
  // The thread keeps the bare pointer; the Impl stays at its address when the unique_ptr is moved
  // below.
  impl->loop = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<ServiceControlManager>(new ServiceControlManager(std::move(impl)));
}

ServiceControlManager::ServiceControlManager(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Blocks until the services have ended or the shutdown and kill times have run out.
ServiceControlManager::~ServiceControlManager() {
  uint64_t one = 1;
  ssize_t ignored = ::write(m_impl->wakeFd, &one, sizeof(one));
  (void)ignored;
  if (m_impl->loop.joinable()) m_impl->loop.join();
  // After the join, as the loop thread writes the same file, and before m_impl gives up the lock.
  // Empty records mean that the next daemon takes over nothing.
  SaveRunningRecords({});
}

}  // namespace lmn45::platform::services
