#include "platform/usb/SimSocketDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/WinError.h"
#include "platform/fs/Root.h"
#include "platform/memory/GuardedAccess.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/SimSocketWire.h"

namespace lmn45::platform::usb {
namespace {

constexpr time_t kOpenAnswerSeconds = 5;

// One connection to the daemon, served by one I/O thread that never waits on the daemon with a
// lock held. Submit sends its message at once when it can; the thread sends the rest and reads
// the completions, each in-request's bytes straight into the caller's buffer. A cancel ends its
// request here and now: the daemon is told, and whatever it still answers to that request is
// read and dropped, so that the stream stays in step and a late answer never passes for the
// answer of a later request. When the connection ends, whatever is still pending completes with
// ERROR_DEVICE_NOT_CONNECTED, or with ERROR_OPERATION_ABORTED when this side closed it.
class SimSocketChannel final : public IUsbChannel {
 public:
  explicit SimSocketChannel(int fd) : m_fd(fd), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
  }

  ~SimSocketChannel() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_closing = true;
    }
    Wake();
    m_thread.join();
    ::close(m_wake);
    ::close(m_fd);
  }

  void Submit(uint64_t id, UsbRequest request, UsbCompletion done) override {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_broken.load() || m_wake < 0) {
      guard.unlock();
      done(Failed(ERROR_DEVICE_NOT_CONNECTED));
      return;
    }
    Pending& pending = m_pending[id];
    pending.done = std::move(done);
    bool in = request.kind == UsbRequestKind::BulkIn || request.kind == UsbRequestKind::WaitEvent ||
              (request.kind == UsbRequestKind::Control && (request.setup.bmRequestType & 0x80) != 0);
    if (in) {
      pending.buffer = request.inBuffer;
      pending.capacity = request.inLength;
    }
    SimWireMessage message;
    message.type = SimWireType::Submit;
    message.id = id;
    message.request = std::move(request);
    // Queued in the order of the requests, but sent without the lock of the requests: the I/O
    // thread that the daemon's answer wakes meanwhile does not have to wait for the send.
    std::lock_guard<std::mutex> sending(m_sendLock);
    guard.unlock();
    Send(message);
  }

  void Cancel(uint64_t id) override {
    UsbCompletion done;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_pending.find(id);
      if (it == m_pending.end()) return;  // finished, or finishing on the I/O thread
      done = std::move(it->second.done);
      m_pending.erase(it);
      if (m_in.id == id) m_in.target = nullptr;  // the rest of its answer goes nowhere
      if (!m_broken.load()) {
        SimWireMessage message;
        message.type = SimWireType::Cancel;
        message.id = id;
        std::lock_guard<std::mutex> sending(m_sendLock);
        Send(message);
      }
    }
    done(Failed(ERROR_OPERATION_ABORTED));
  }

 private:
  struct Pending {
    UsbCompletion done;
    BYTE* buffer = nullptr;  // in requests: the caller's buffer, or null to collect the bytes here
    DWORD capacity = 0;
    std::vector<BYTE> collected;
  };
  // A message on its way out: its header and payload, and how much of them is sent.
  struct Outgoing {
    uint8_t header[kSimWireHeaderSize];
    std::vector<BYTE> payload;
    size_t sent = 0;
  };
  // The message coming in.
  struct Incoming {
    uint8_t header[kSimWireHeaderSize];
    size_t headerGot = 0;
    SimWireMessage message;  // decoded header
    uint32_t length = 0;
    uint32_t got = 0;
    uint64_t id = 0;          // the pending request it answers, or 0
    BYTE* target = nullptr;   // where its payload goes (null: dropped)
    uint32_t room = 0;
    bool refused = false;     // the caller's buffer refused the payload: the request fails
  };
  using Finished = std::vector<std::pair<UsbCompletion, UsbResult>>;

  static UsbResult Failed(DWORD error) {
    UsbResult result;
    result.error = error;
    return result;
  }

  void Wake() {
    uint64_t one = 1;
    if (m_wake >= 0) (void)!::write(m_wake, &one, sizeof(one));
  }

  // With m_sendLock held: queues the message and sends what the socket takes now.
  void Send(SimWireMessage& message) {
    const std::vector<BYTE>* payload = SimWirePayload(message);
    Outgoing& out = m_outgoing.emplace_back();
    EncodeSimWireHeader(message, payload ? static_cast<uint32_t>(payload->size()) : 0, out.header);
    if (payload) out.payload = std::move(message.type == SimWireType::Submit ? message.request.out : message.result.in);
    bool first = m_outgoing.size() == 1;
    if (first) SendSome();
    if (!m_outgoing.empty() || m_broken) Wake();  // the I/O thread sends the rest, or ends
  }

  // With m_sendLock held: sends queued messages until the socket would block.
  void SendSome() {
    while (!m_outgoing.empty() && !m_broken.load()) {
      Outgoing& out = m_outgoing.front();
      iovec parts[2];
      int count = 0;
      if (out.sent < kSimWireHeaderSize) parts[count++] = {out.header + out.sent, kSimWireHeaderSize - out.sent};
      size_t payloadSent = out.sent > kSimWireHeaderSize ? out.sent - kSimWireHeaderSize : 0;
      if (payloadSent < out.payload.size()) {
        parts[count++] = {out.payload.data() + payloadSent, out.payload.size() - payloadSent};
      }
      msghdr header{};
      header.msg_iov = parts;
      header.msg_iovlen = static_cast<size_t>(count);
      ssize_t n = ::sendmsg(m_fd, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        m_broken = true;
        return;
      }
      out.sent += static_cast<size_t>(n);
      if (out.sent == kSimWireHeaderSize + out.payload.size()) m_outgoing.pop_front();
    }
  }

  // With m_lock held: one non-blocking receive; false when nothing more is there now.
  bool ReceiveInto(void* to, size_t size, size_t& got) {
    ssize_t n = ::recv(m_fd, to, size, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) return true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n < 0 && errno == EFAULT && m_in.target != nullptr) {
      // The caller's buffer refused the bytes: its pages are gone (a shared buffer that its
      // owner cut short). The access guarding it learns of it; the rest of the answer is read
      // and dropped, so that the stream stays in step, and the request fails.
      ReportFaultedAccess(to, size);
      m_in.target = nullptr;
      m_in.refused = true;
      got = 0;
      return true;
    }
    if (n <= 0) {
      m_broken = true;  // the daemon is gone, or the stream broke
      return false;
    }
    got = static_cast<size_t>(n);
    return true;
  }

  // With m_lock held: reads what has arrived; the completed requests go to finished.
  void ReceiveSome(Finished& finished) {
    for (;;) {
      size_t got = 0;
      if (m_in.headerGot < kSimWireHeaderSize) {
        if (!ReceiveInto(m_in.header + m_in.headerGot, kSimWireHeaderSize - m_in.headerGot, got)) return;
        m_in.headerGot += got;
        if (m_in.headerGot < kSimWireHeaderSize) continue;
        if (!DecodeSimWireHeader(m_in.header, m_in.message, m_in.length)) {
          m_broken = true;
          return;
        }
        StartPayload();
      } else {
        uint32_t left = m_in.length - m_in.got;
        void* to = m_scratch;
        size_t size = std::min<size_t>(left, sizeof(m_scratch));
        if (m_in.target != nullptr && m_in.got < m_in.room) {
          to = m_in.target + m_in.got;
          size = std::min(left, m_in.room - m_in.got);
        }
        if (!ReceiveInto(to, size, got)) return;
        m_in.got += static_cast<uint32_t>(got);
      }
      if (m_in.headerGot == kSimWireHeaderSize && m_in.got == m_in.length) FinishMessage(finished);
    }
  }

  // With m_lock held: where the payload of the message whose header has come goes.
  void StartPayload() {
    m_in.got = 0;
    m_in.id = 0;
    m_in.target = nullptr;
    m_in.room = 0;
    if (m_in.message.type != SimWireType::Complete) return;
    auto it = m_pending.find(m_in.message.id);
    if (it == m_pending.end()) return;  // a late answer to a cancelled request: dropped
    Pending& pending = it->second;
    m_in.id = m_in.message.id;
    if (pending.buffer != nullptr) {
      m_in.target = pending.buffer;
      m_in.room = pending.capacity;
    } else if (pending.capacity != 0) {
      pending.collected.resize(std::min(pending.capacity, m_in.length));
      m_in.target = pending.collected.data();
      m_in.room = static_cast<uint32_t>(pending.collected.size());
    }
  }

  // With m_lock held: the message is whole.
  void FinishMessage(Finished& finished) {
    uint64_t id = m_in.id;
    uint32_t stored = m_in.refused ? 0 : std::min(m_in.length, m_in.room);
    UsbResult result;
    result.error = m_in.refused ? static_cast<DWORD>(ERROR_NOACCESS) : m_in.message.result.error;
    result.transferred = m_in.refused ? 0 : m_in.message.result.transferred;
    m_in = Incoming{};
    if (id == 0) return;
    auto it = m_pending.find(id);
    if (it == m_pending.end()) return;  // cancelled while its answer came in
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    if (pending.buffer != nullptr) {
      result.inPlace = true;
      result.transferred = std::min(result.transferred, stored);
    } else if (pending.capacity != 0) {
      result.in = std::move(pending.collected);
      if (result.in.size() > result.transferred) result.in.resize(result.transferred);
      result.transferred = static_cast<DWORD>(result.in.size());
    }
    finished.emplace_back(std::move(pending.done), std::move(result));
  }

  void Run() {
    for (;;) {
      pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closing || m_broken.load()) break;
      }
      {
        std::lock_guard<std::mutex> sending(m_sendLock);
        if (!m_outgoing.empty()) fds[0].events |= POLLOUT;
      }
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      uint64_t count;
      if (fds[1].revents & POLLIN) (void)!::read(m_wake, &count, sizeof(count));
      if (fds[0].revents & POLLOUT) {
        std::lock_guard<std::mutex> sending(m_sendLock);
        SendSome();
      }
      Finished finished;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closing) break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReceiveSome(finished);
      }
      for (auto& [done, result] : finished) done(std::move(result));
    }
    std::map<uint64_t, Pending> left;
    DWORD error;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      std::lock_guard<std::mutex> sending(m_sendLock);
      m_broken = true;
      left.swap(m_pending);
      m_outgoing.clear();
      m_in.target = nullptr;
      error = m_closing ? ERROR_OPERATION_ABORTED : ERROR_DEVICE_NOT_CONNECTED;
    }
    for (auto& [id, pending] : left) pending.done(Failed(error));
  }

  int m_fd;
  int m_wake;              // wakes the I/O thread: more to send, or closing
  std::mutex m_lock;       // the requests and what comes in; taken before m_sendLock
  std::map<uint64_t, Pending> m_pending;
  Incoming m_in;
  BYTE m_scratch[16384];   // where dropped payload bytes go
  bool m_closing = false;
  std::mutex m_sendLock;   // what goes out
  std::deque<Outgoing> m_outgoing;
  std::atomic<bool> m_broken{false};  // set under either lock; read anywhere
  std::thread m_thread;
};

class SimSocketDevice final : public IUsbDevice {
 public:
  explicit SimSocketDevice(std::wstring serial) : m_serial(std::move(serial)) {}

  UsbDeviceIdentity Identity() const override {
    return UsbDeviceIdentity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, m_serial};
  }

  bool IsPresent() const override { return IsSimEndpointLive(m_serial); }

  DWORD Open(std::unique_ptr<IUsbChannel>& channel) override {
    std::string path = SimSocketPath(m_serial);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return ERROR_FILE_NOT_FOUND;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only an endpoint of the root's own is the device: not a socket another user put there.
    if (!IsSimEndpointSocket(m_serial)) return ERROR_FILE_NOT_FOUND;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_NOT_ENOUGH_MEMORY;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      const DWORD error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;  // another user's device
      ::close(fd);
      return error;
    }
    // The socket may have been swapped since it was looked at: the daemon itself must be the root's own.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || !fs::IsRootKeeper(peer.uid)) {
      ::close(fd);
      return ERROR_FILE_NOT_FOUND;
    }
    // A daemon that does not answer the open (stopped, hung) fails it instead of holding it.
    timeval limit{kOpenAnswerSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SimWireMessage answer;
    if (!ReadSimWireMessage(fd, answer) || answer.type != SimWireType::OpenResult) {
      ::close(fd);
      return ERROR_FILE_NOT_FOUND;
    }
    if (answer.result.error != 0) {
      ::close(fd);
      return answer.result.error;
    }
    channel = std::make_unique<SimSocketChannel>(fd);
    return 0;
  }

 private:
  std::wstring m_serial;
};

}  // namespace

std::shared_ptr<IUsbDevice> MakeSimSocketDevice(const std::wstring& serial) {
  return std::make_shared<SimSocketDevice>(serial);
}

}  // namespace lmn45::platform::usb
