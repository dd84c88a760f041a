/*
 * Plays the device end of a simulator socket for a single host connection, under a test's control.
 * The constructor takes the lock file and listens, then starts a thread on which Serve accepts the
 * host, answers the open and stores what it reads. The test follows those messages through
 * AwaitMessages and Messages and replies with Complete on the same connection. m_lock guards the
 * message list and the hand-over of the connection descriptor between the threads.
 */
#include "platform/usb/testing/ScriptedSimEndpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "platform/usb/ModelUsbIds.h"

namespace lmn45::testing {

using platform::usb::SimWireMessage;
using platform::usb::SimWireType;

namespace {
// Only a broken host keeps a test waiting this long.
constexpr auto kBound = std::chrono::seconds(20);
}  // namespace

ScriptedSimEndpoint::ScriptedSimEndpoint(const std::wstring& serial) : m_serial(serial) {
  ::mkdir(platform::usb::SimEndpointFolder().c_str(), 0777);
  // The exclusive lock makes a second endpoint for the same serial wait here. It is released last
  // in the destructor, after the socket file is unlinked, so the next holder's socket is not
  // removed.
  m_lockFd = ::open(platform::usb::SimLockPath(serial).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ::flock(m_lockFd, LOCK_EX);
  m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = platform::usb::SimSocketPath(serial);
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(m_listenFd, 4);
  // Started last, because Serve uses m_listenFd at once.
  m_thread = std::thread([this] { Serve(); });
}

ScriptedSimEndpoint::~ScriptedSimEndpoint() {
  ::shutdown(m_listenFd, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_connectionFd >= 0) ::shutdown(m_connectionFd, SHUT_RDWR);
  }
  // The descriptors are closed only after the join, since Serve may still be using them until
  // then.
  m_thread.join();
  if (m_connectionFd >= 0) ::close(m_connectionFd);
  ::unlink(platform::usb::SimSocketPath(m_serial).c_str());
  ::close(m_listenFd);
  ::close(m_lockFd);
}

std::wstring ScriptedSimEndpoint::Path() const {
  return platform::usb::DeviceInterfacePath({LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, m_serial});
}

void ScriptedSimEndpoint::Serve() {
  int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_connectionFd = fd;
  }
  SimWireMessage opened;
  opened.type = SimWireType::OpenResult;
  platform::usb::WriteSimWireMessage(fd, opened);
  SimWireMessage message;
  while (platform::usb::ReadSimWireMessage(fd, message)) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.push_back(std::move(message));
    m_changed.notify_all();
  }
}

bool ScriptedSimEndpoint::AwaitMessages(size_t n) {
  std::unique_lock<std::mutex> guard(m_lock);
  // Counts messages that arrived before the call too, so an early one is not missed.
  return m_changed.wait_for(guard, kBound, [&] { return m_messages.size() >= n; });
}

std::vector<SimWireMessage> ScriptedSimEndpoint::Messages() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_messages;
}

void ScriptedSimEndpoint::Complete(uint64_t id, std::vector<BYTE> data, DWORD error) {
  SimWireMessage done;
  done.type = SimWireType::Complete;
  done.id = id;
  done.result.error = error;
  // The size must be read before the next line moves the data away.
  done.result.transferred = static_cast<DWORD>(data.size());
  done.result.in = std::move(data);
  int fd;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Copied so that the write runs without the lock, which Serve needs to store incoming
    // messages.
    fd = m_connectionFd;
  }
  if (fd >= 0) platform::usb::WriteSimWireMessage(fd, done);
}

bool ScriptedSimEndpoint::EndsWhileSilent(const std::function<void()>& call) {
  std::packaged_task<void()> task(call);
  std::future<void> ended = task.get_future();
  std::thread runner(std::move(task));
  bool byItself = ended.wait_for(kBound) == std::future_status::ready;
  if (!byItself) {
    // Messages returns a copy and has released m_lock by the time Complete takes it.
    for (const SimWireMessage& message : Messages())
      if (message.type == SimWireType::Submit) Complete(message.id, {});
  }
  runner.join();
  return byItself;
}

}  // namespace lmn45::testing
