/*
 * Both ends of a control exchange over a local packet socket, one request per connection.
 * ControlServer::Start binds and listens, then starts a thread that accepts, answers and closes
 * connections in turn until the destructor shuts the listening socket down. CallControl is the
 * client: it connects, sends, waits with a time limit and maps the outcome to a ControlCallResult.
 * Both sides build the path with ControlSocketPath, so root and serial must agree for them to
 * meet.
 */
#include "sim/daemon/ControlChannel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::sim {

namespace {

// The simulators' folder of the root: their control sockets and states.
constexpr char kSimFolder[] = "sim";

// False when the path leaves no room for its closing null: with Linux's 108-byte sun_path, 107
// characters fit and 108 do not.
bool AddressOf(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether the peer of a connection runs as this process's user or as the superuser.
bool PeerMayControl(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

}  // namespace

std::string ControlSocketPath(const std::wstring& serial) {
  std::string name;
  for (wchar_t c : serial) name += char(c);
  return platform::fs::Root() + "/" + kSimFolder + "/" + name + ".control";
}

struct ControlServer::Impl {
  std::string path;
  int listenFd = -1;
  std::function<std::string(const std::string&)> handler;
  std::thread thread;

  void Serve() {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      Answer(fd);
      ::close(fd);
    }
  }

  void Answer(int fd) {
    std::string answer;
    if (!PeerMayControl(fd)) {
      answer = "error only the simulator's own user may control it";
    } else {
      // A client that connects and sends nothing holds the channel for a short while only.
      pollfd p{fd, POLLIN, 0};
      // A packet longer than the buffer is cut to it, so the spare byte tells a full request from
      // an overlong one: 256 bytes pass, while 300 arrive as 257 and are refused.
      char request[kMaxControlRequest + 1];
      const ssize_t got = ::poll(&p, 1, 5000) == 1 ? ::recv(fd, request, sizeof request, 0) : -1;
      // After a timeout or error the connection closes without an answer, which CallControl
      // reports as Failed. Zero bytes instead reach the handler as an empty request.
      if (got < 0) return;
      if (size_t(got) > kMaxControlRequest) {
        answer = "error the request is too long";
      } else {
        answer = handler(std::string(request, size_t(got)));
      }
    }
    if (answer.size() > kMaxControlAnswer) answer.resize(kMaxControlAnswer);
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
};

std::unique_ptr<ControlServer> ControlServer::Start(const std::wstring& serial,
                                                    std::function<std::string(const std::string&)> handler,
                                                    std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->path = ControlSocketPath(serial);
  impl->handler = std::move(handler);
  sockaddr_un address;
  if (!AddressOf(impl->path, address)) {
    error = "the root's path is too long for the control socket";
    return nullptr;
  }
  // Only the simulator's own user controls it: its folder and socket are that user's alone.
  platform::fs::FileDescriptor folder = platform::fs::OpenOwnFolder(kSimFolder, 0755);
  if (!folder.Valid()) {
    error = "the folder " + platform::fs::Root() + "/" + kSimFolder + " is not this user's: " + std::strerror(errno);
    return nullptr;
  }
  impl->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (impl->listenFd < 0) {
    error = std::string("control socket: ") + std::strerror(errno);
    return nullptr;
  }
  // The bare name, such as "A1.control", because unlinkat resolves it inside the opened folder. A
  // leftover socket must go first, since bind fails on an existing name.
  const std::string name = impl->path.substr(impl->path.find_last_of('/') + 1);
  ::unlinkat(folder.Get(), name.c_str(), 0);
  if (!platform::fs::BindSocketIn(impl->listenFd, folder.Get(), impl->path, 0600) ||
      ::listen(impl->listenFd, 8) != 0) {
    error = "cannot listen on " + impl->path + ": " + std::strerror(errno);
    ::close(impl->listenFd);
    return nullptr;
  }
  // The thread uses the Impl's own address, which stays the same when the unique_ptr moves into
  // the server below. The destructor joins the thread before the Impl is freed.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Serve(); });
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(impl)));
}

ControlServer::ControlServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// The order matters: unlinking first makes new clients see NotRunning, and the shutdown makes
// accept4 fail so that Serve returns. The descriptor is closed after the join, so the thread
// cannot use a reused number.
ControlServer::~ControlServer() {
  ::unlink(m_impl->path.c_str());
  ::shutdown(m_impl->listenFd, SHUT_RDWR);
  m_impl->thread.join();
  ::close(m_impl->listenFd);
}

ControlCallResult CallControl(const std::wstring& serial, const std::string& request, std::string& answer,
                              int timeoutMs) {
  // NotRunning is the one result that leaves the answer empty; the others fill it.
  answer.clear();
  const std::string path = ControlSocketPath(serial);
  sockaddr_un address;
  if (!AddressOf(path, address)) {
    answer = "the root's path is too long for the control socket";
    return ControlCallResult::Failed;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    answer = std::string("socket: ") + std::strerror(errno);
    return ControlCallResult::Failed;
  }
  // Each return from here on goes through finish, which closes fd once. Error texts are built
  // before it, as close may change errno.
  auto finish = [fd](ControlCallResult result) {
    ::close(fd);
    return result;
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // No socket, or one that a killed daemon left behind.
    if (errno == ENOENT || errno == ECONNREFUSED) return finish(ControlCallResult::NotRunning);
    answer = "cannot reach " + path + ": " + std::strerror(errno);
    return finish(ControlCallResult::Failed);
  }
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    answer = std::string("cannot send the request: ") + std::strerror(errno);
    return finish(ControlCallResult::Failed);
  }
  pollfd p{fd, POLLIN, 0};
  // The wait includes clients served earlier, since the server takes one at a time: a silent one
  // can use 5000 ms of the default 10000. A failed poll is reported like a timeout.
  if (::poll(&p, 1, timeoutMs) != 1) {
    answer = "the simulator did not answer";
    return finish(ControlCallResult::Failed);
  }
  std::string buffer(kMaxControlAnswer, '\0');
  const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
  if (got <= 0) {
    answer = "the simulator closed the channel without an answer";
    return finish(ControlCallResult::Failed);
  }
  answer.assign(buffer.data(), size_t(got));
  return finish(ControlCallResult::Answered);
}

}  // namespace lmn45::sim
