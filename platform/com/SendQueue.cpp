#include "platform/com/SendQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"

namespace lmn45::com::channel {

struct SendQueue::State {
  std::mutex lock;
  int fd;
  std::deque<std::vector<uint8_t>> queue;  // whole messages; the first one partly sent
  size_t sentOfFirst = 0;                  // bytes of the first message sent (whole records)
  size_t queuedBytes = 0;                  // of the messages after the first
  ULONGLONG lastProgress = 0;              // when the client last took a record of the queue
  bool ended = false;                      // dropped, gone or closed: nothing more is sent

  explicit State(int socket) : fd(socket) {}

  // Sends the first message's records while the client's socket takes them (under lock); false
  // when the client is gone.
  bool Flush() {
    while (!queue.empty()) {
      switch (SendRecords(queue.front(), &sentOfFirst)) {
        case Sent::Whole:
          queue.pop_front();
          sentOfFirst = 0;
          if (!queue.empty()) queuedBytes -= queue.front().size();
          break;
        case Sent::Part:
          return true;
        case Sent::Gone:
          return false;
      }
    }
    return true;
  }

  enum class Sent { Whole, Part, Gone };
  // Sends the message's records from *sent on while the socket takes them; *sent grows by what
  // was taken.
  Sent SendRecords(const std::vector<uint8_t>& message, size_t* sent) {
    const size_t from = *sent;
    Sent result = Sent::Whole;
    while (*sent < message.size()) {
      size_t chunk = std::min(kRecordBytes, message.size() - *sent);
      ssize_t n = send(fd, message.data() + *sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        result = Sent::Part;
        break;
      }
      if (n != static_cast<ssize_t>(chunk)) return Sent::Gone;
      *sent += chunk;
    }
    if (*sent != from) lastProgress = platform::clock::Now();  // once per call, not per record
    return result;
  }

  // Ends the connection (under lock): its reader sees the end and runs it down.
  void Drop() {
    if (!ended) shutdown(fd, SHUT_RDWR);
    ended = true;
    queue.clear();
    queuedBytes = 0;
  }
};

namespace {

// The thread that passes queued records on as the clients read, and drops the clients that
// have stopped reading.
class Sender {
 public:
  static Sender& Get() {
    static Sender* sender = new Sender;  // outlives static destructors of other modules
    return *sender;
  }

  // The state has a queue now: it is watched until the queue is empty or ended.
  void Watch(std::shared_ptr<SendQueue::State> state) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pid != getpid()) Start();  // none yet, or a child made by fork() that has none
    m_watched.push_back(std::move(state));
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
  }

 private:
  void Start() {
    if (m_wake >= 0) close(m_wake);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_pid = getpid();
    std::thread([this, wake = m_wake] { Run(wake); }).detach();
  }

  void Run(int wake) {
    std::vector<std::shared_ptr<SendQueue::State>> watched;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (wake != m_wake) return;  // a thread of the parent, copied by fork()
        for (auto& state : m_watched) watched.push_back(std::move(state));
        m_watched.clear();
      }
      // The watched queues that still wait, and the time left to the first stall.
      const ULONGLONG now = platform::clock::Now();
      ULONGLONG untilStall = ~ULONGLONG{0};
      fds.assign(1, pollfd{wake, POLLIN, 0});
      std::vector<std::shared_ptr<SendQueue::State>> waiting;
      for (auto& state : watched) {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->ended || state->queue.empty()) continue;
        ULONGLONG since = now - std::min(now, state->lastProgress);
        if (since >= kStalledPeerMs) {
          state->Drop();
          continue;
        }
        untilStall = std::min(untilStall, kStalledPeerMs - since);
        fds.push_back(pollfd{state->fd, POLLOUT, 0});
        waiting.push_back(state);
      }
      watched.swap(waiting);
      // A manual clock moves without waking anyone: it is looked at often while a queue waits.
      int timeout = -1;
      if (!watched.empty()) {
        timeout = static_cast<int>(untilStall);
        if (platform::clock::IsManual()) timeout = std::min(timeout, 20);
      }
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) continue;
      if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = read(wake, &count, sizeof count);
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        SendQueue::State& state = *watched[i - 1];
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.ended && !state.Flush()) state.Drop();
      }
    }
  }

  std::mutex m_lock;
  std::vector<std::shared_ptr<SendQueue::State>> m_watched;  // handed to the thread
  int m_wake = -1;
  pid_t m_pid = 0;
};

}  // namespace

SendQueue::SendQueue(int fd) : m_state(std::make_shared<State>(fd)) {}

SendQueue::~SendQueue() { Close(); }

bool SendQueue::Send(std::vector<uint8_t> message) {
  FillLength(message);
  State& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.ended) return false;
  if (!state.queue.empty()) {
    if (state.queue.size() > kMaxQueuedMessages || state.queuedBytes >= kMaxQueuedBytes) {
      state.Drop();
      return false;
    }
    state.queuedBytes += message.size();
    state.queue.push_back(std::move(message));
    return true;
  }
  // Nothing waits: the message goes at once, as far as the socket takes it.
  size_t sent = 0;
  State::Sent result = state.SendRecords(message, &sent);
  if (result == State::Sent::Gone) {
    state.Drop();
    return false;
  }
  if (result == State::Sent::Part) {
    state.queue.push_back(std::move(message));
    state.sentOfFirst = sent;
    state.lastProgress = platform::clock::Now();
    Sender::Get().Watch(m_state);
  }
  return true;
}

void SendQueue::Close() {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->ended = true;
  m_state->queue.clear();
  m_state->queuedBytes = 0;
}

}  // namespace lmn45::com::channel
