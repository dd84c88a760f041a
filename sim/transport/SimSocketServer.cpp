#include "sim/transport/SimSocketServer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/fs/SharedFolder.h"
#include "platform/usb/SimSocketWire.h"

namespace lmn45::sim {

using platform::usb::SimWireMessage;
using platform::usb::SimWireType;

namespace {

// One open of the device by a process: requests in, completions out.
class Connection {
 public:
  Connection(int fd, std::shared_ptr<SimDevice> device) : m_fd(fd), m_device(std::move(device)) {
    m_thread = std::thread([this] { Serve(); });
  }
  ~Connection() {
    ::shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    ::close(m_fd);
  }
  bool Done() const { return m_done.load(); }
  void End() { ::shutdown(m_fd, SHUT_RDWR); }

 private:
  void Send(const SimWireMessage& message) {
    std::lock_guard<std::mutex> guard(m_writeLock);
    platform::usb::WriteSimWireMessage(m_fd, message);
  }

  void Serve() {
    std::unique_ptr<platform::usb::IUsbChannel> channel;
    SimWireMessage opened;
    opened.type = SimWireType::OpenResult;
    opened.result.error = m_device->Open(channel);
    Send(opened);
    if (channel != nullptr) {
      SimWireMessage message;
      while (platform::usb::ReadSimWireMessage(m_fd, message)) {
        if (message.type == SimWireType::Submit) {
          uint64_t id = message.id;
          channel->Submit(id, std::move(message.request), [this, id](platform::usb::UsbResult result) {
            SimWireMessage done;
            done.type = SimWireType::Complete;
            done.id = id;
            done.result = std::move(result);
            Send(done);
          });
        } else if (message.type == SimWireType::Cancel) {
          channel->Cancel(message.id);
        }
      }
      channel.reset();  // completes what is pending before the connection goes
    }
    m_done.store(true);
  }

  int m_fd;
  std::shared_ptr<SimDevice> m_device;
  std::mutex m_writeLock;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// The last component of the path.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A socket listening at `path` in the endpoint folder, which only its owner (and root) may
// connect to: bound under a name of its own and then moved into place, so that the endpoint
// never shows a socket that does not listen yet. -1 with the reason otherwise.
int ListenAt(int folder, const std::string& path, std::string& why) {
  const std::string staging = path + "." + std::to_string(::getpid());
  const std::string stagingName = NameOf(staging);
  const std::string name = NameOf(path);
  if (staging.size() >= sizeof(sockaddr_un::sun_path)) {
    why = "the root's path is too long for a socket";
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  ::unlinkat(folder, stagingName.c_str(), 0);
  if (!platform::fs::BindSocketIn(fd, folder, staging, 0600) || ::listen(fd, 16) != 0) {
    why = std::string("cannot listen on ") + staging + ": " + std::strerror(errno);
  } else if (::renameat(folder, stagingName.c_str(), folder, name.c_str()) != 0) {
    why = std::string("cannot place the socket: ") + std::strerror(errno);
  } else {
    return fd;
  }
  ::close(fd);
  ::unlinkat(folder, stagingName.c_str(), 0);
  return -1;
}

}  // namespace

struct SimSocketServer::Impl {
  std::shared_ptr<SimDevice> device;
  platform::fs::FileDescriptor folder;  // the endpoint folder
  std::string socketPath;
  int listenFd = -1;  // replaced when the device is plugged in again
  platform::fs::FileDescriptor serveLock;  // held while this process serves the device
  platform::fs::FileDescriptor lockFile;   // held while the device is there
  std::thread acceptor;
  mutable std::mutex lock;
  std::list<std::unique_ptr<Connection>> connections;
  bool stopping = false;

  void Accept() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopping) {
      const int listening = listenFd;
      guard.unlock();
      const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
      const int error = errno;
      guard.lock();
      if (stopping) {
        if (fd >= 0) ::close(fd);
        if (listening != listenFd) ::close(listening);
        return;
      }
      if (fd < 0) {
        if (listening != listenFd) {
          ::close(listening);  // replaced by the socket of a replug
        } else if (error != EINTR && error != ECONNABORTED) {
          return;
        }
        continue;
      }
      connections.remove_if([](const std::unique_ptr<Connection>& c) { return c->Done(); });
      connections.push_back(std::make_unique<Connection>(fd, device));
    }
  }

  // The endpoint follows the device: an unplugged device's socket goes (its connections stay,
  // and their requests fail as on a removed device); a replugged one listens again.
  void FollowPresence(bool present) {
    std::lock_guard<std::mutex> guard(lock);
    if (stopping) return;
    if (!present) {
      ::unlinkat(folder.Get(), SocketName().c_str(), 0);
      return;
    }
    std::string why;
    const int fd = ListenAt(folder.Get(), socketPath, why);
    if (fd < 0) return;  // stays unplugged: the endpoint cannot be made again
    ::shutdown(listenFd, SHUT_RDWR);  // the acceptor moves to the new socket
    listenFd = fd;
  }

  std::string SocketName() const { return NameOf(socketPath); }
};

std::unique_ptr<SimSocketServer> SimSocketServer::Start(std::shared_ptr<SimDevice> device, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (device == nullptr) return fail("no device");
  std::wstring serial = device->Identity().serial;
  auto impl = std::make_shared<Impl>();
  impl->device = device;
  // Every user may look whether the device is there (its lock); only root's processes (and the
  // root owner's) make and reach its endpoint.
  impl->folder = platform::fs::OpenOwnFolder(platform::usb::kSimEndpointFolderName, platform::usb::kSimEndpointFolderMode);
  if (!impl->folder.Valid())
    return fail("the endpoint folder " + platform::usb::SimEndpointFolder() + " is not this user's: " + std::strerror(errno));
  impl->socketPath = platform::usb::SimSocketPath(serial);
  const int folder = impl->folder.Get();
  impl->serveLock = platform::fs::OpenOwnFileIn(folder, NameOf(platform::usb::SimServeLockPath(serial)).c_str(), O_RDWR, 0600);
  if (!impl->serveLock.Valid() || ::flock(impl->serveLock.Get(), LOCK_EX | LOCK_NB) != 0)
    return fail("the device is served by another process");
  // The lock every user looks at: a new one, held, in the place of the last.
  const std::string lockName = NameOf(platform::usb::SimLockPath(serial));
  std::string made;
  impl->lockFile = platform::fs::CreateTemporaryIn(folder, "." + lockName + ".", 0644, &made);
  if (!impl->lockFile.Valid() || ::flock(impl->lockFile.Get(), LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(folder, made.c_str(), folder, lockName.c_str()) != 0) {
    if (impl->lockFile.Valid()) ::unlinkat(folder, made.c_str(), 0);
    return fail(std::string("cannot make the device's lock: ") + std::strerror(errno));
  }
  // Present from here on: the socket takes the place of one a killed daemon may have left.
  std::string why;
  impl->listenFd = ListenAt(impl->folder.Get(), impl->socketPath, why);
  if (impl->listenFd < 0) return fail(why);
  Impl* raw = impl.get();
  impl->acceptor = std::thread([raw] { raw->Accept(); });
  device->SetPresenceListener([weak = std::weak_ptr<Impl>(impl)](bool present) {
    if (auto alive = weak.lock()) alive->FollowPresence(present);
  });
  return std::unique_ptr<SimSocketServer>(new SimSocketServer(std::move(impl)));
}

SimSocketServer::SimSocketServer(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

SimSocketServer::~SimSocketServer() {
  m_impl->device->SetPresenceListener(nullptr);
  {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    ::unlinkat(m_impl->folder.Get(), m_impl->SocketName().c_str(), 0);
    m_impl->stopping = true;
    for (auto& connection : m_impl->connections) connection->End();
    ::shutdown(m_impl->listenFd, SHUT_RDWR);
  }
  m_impl->acceptor.join();
  m_impl->connections.clear();
  ::close(m_impl->listenFd);
  m_impl->lockFile = platform::fs::FileDescriptor();  // lets the lock go: the device is gone
  m_impl->serveLock = platform::fs::FileDescriptor();
}

size_t SimSocketServer::Connections() const {
  std::lock_guard<std::mutex> guard(m_impl->lock);
  size_t open = 0;
  for (const auto& connection : m_impl->connections) open += connection->Done() ? 0 : 1;
  return open;
}

}  // namespace lmn45::sim
