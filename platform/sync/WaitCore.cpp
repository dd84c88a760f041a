#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/ThreadExit.h"
#include "platform/clock/Clock.h"
#include "platform/sync/FutexWait.h"
#include "platform/sync/Waitable.h"

namespace lmn45::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a blocked wait looks again at objects whose state may change unannounced.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// How often a wait on several sources looks again where the system cannot sleep on all of
// their words at once (no vectored futex wait).
constexpr auto kFallbackPollInterval = std::chrono::milliseconds(2);
// A blocked INFINITE wait wakes this often to look again (changes wake it anyway).
constexpr auto kInfiniteSlice = std::chrono::hours(1);
// Sources of one wait: the objects and the input.
constexpr size_t kMaxWords = 128;
// A source's sleeper count: the waits that sleep on its futex in the low half, those that sleep
// in poll (woken through their event descriptors) in the high half.
constexpr uint32_t kFutexSleeper = 1;
constexpr uint32_t kFutexSleepers = 0xFFFF;
constexpr uint32_t kPollSleeper = 0x10000;

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // outlives the static destructors of other modules
  return *lock;
}

std::atomic<bool> g_vectoredWaitMissing{false};

// The event descriptor of a thread's polling waits; closed when the thread has ended and no
// wake that is about to signal it holds it any more.
struct EventFd {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~EventFd() {
    if (fd >= 0) close(fd);
  }
};

// Waits that sleep in poll (they watch descriptors): the wake words they sleep on and the event
// descriptor that wakes each. A wake of such a word signals the descriptor besides the futex.
struct PollSleeper {
  const uint32_t* word;
  std::shared_ptr<EventFd> eventFd;
  const void* wait;  // the wait that registered it
};
std::atomic<unsigned> g_pollSleepers{0};

std::mutex& PollSleeperLock() {
  static std::mutex* lock = new std::mutex;  // outlives the static destructors of other modules
  return *lock;
}

std::vector<PollSleeper>& PollSleepers() {
  static auto* sleepers = new std::vector<PollSleeper>;
  return *sleepers;
}

void SignalPollSleepers(const uint32_t* word) {
  // Signalled after the lock is let go: the woken wait takes the lock at once to leave the list.
  // A few sleepers of one word are gathered without an allocation.
  constexpr size_t kGathered = 8;
  std::shared_ptr<EventFd> gathered[kGathered];
  size_t count = 0;
  std::vector<std::shared_ptr<EventFd>> more;
  {
    std::lock_guard<std::mutex> guard(PollSleeperLock());
    for (const PollSleeper& sleeper : PollSleepers()) {
      if (sleeper.word != word) continue;
      if (count < kGathered) {
        gathered[count++] = sleeper.eventFd;
      } else {
        more.push_back(sleeper.eventFd);
      }
    }
  }
  uint64_t one = 1;
  for (size_t i = 0; i < count; ++i) [[maybe_unused]] ssize_t n = write(gathered[i]->fd, &one, sizeof one);
  for (const auto& eventFd : more) [[maybe_unused]] ssize_t n = write(eventFd->fd, &one, sizeof one);
}

// The calling thread's event descriptor for its polling waits (made at its first one); null
// when it cannot be made.
struct EventFdOfThread {};
std::shared_ptr<EventFd> ThreadEventFd() {
  std::shared_ptr<EventFd>& holder = ThreadOwn<std::shared_ptr<EventFd>, EventFdOfThread>();
  if (!holder) {
    auto made = std::make_shared<EventFd>();
    if (made->fd < 0) return nullptr;
    holder = std::move(made);
  }
  return holder;
}

timespec TimespecOf(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The distinct wake words of one wait, with the sequences seen before its last look.
class WordSet {
 public:
  ~WordSet() {
    if (m_eventFd) {
      std::lock_guard<std::mutex> guard(PollSleeperLock());
      auto& sleepers = PollSleepers();
      for (auto it = sleepers.begin(); it != sleepers.end();)
        it = it->wait == this ? sleepers.erase(it) : it + 1;
      g_pollSleepers.fetch_sub(1);
    }
    const uint32_t counted = m_eventFd ? kPollSleeper : kFutexSleeper;
    for (size_t i = 0; i < m_count; ++i) __atomic_sub_fetch(m_words[i].sleepers, counted, __ATOMIC_SEQ_CST);
  }

  // Whether the words' wakes also signal the thread's event descriptor (PollSleep may sleep).
  bool WakesPoll() const { return m_eventFd != nullptr; }
  // From here on the wakes of the words signal the thread's event descriptor, and the wait
  // sleeps only in poll; false when the descriptor cannot be made. The wait then no longer
  // counts as a sleeper on the words' futexes but as one in poll, so that a wake signals the
  // descriptor alone.
  bool RegisterPoll() {
    std::shared_ptr<EventFd> eventFd = ThreadEventFd();
    if (!eventFd) return false;
    {
      std::lock_guard<std::mutex> guard(PollSleeperLock());
      for (size_t i = 0; i < m_count; ++i) PollSleepers().push_back(PollSleeper{m_words[i].sequence, eventFd, this});
      m_eventFd = std::move(eventFd);
      g_pollSleepers.fetch_add(1);
    }
    for (size_t i = 0; i < m_count; ++i)
      __atomic_add_fetch(m_words[i].sleepers, kPollSleeper - kFutexSleeper, __ATOMIC_SEQ_CST);
    return true;
  }

  // Sleeps until a word is woken, a descriptor is readable or the limit passes (or
  // spuriously); the tokens of the readable descriptors.
  std::vector<uint64_t> PollSleep(Clock::duration limit, const std::vector<DescriptorInput::Watched>& watched) {
    // Words of other processes do not signal this process's descriptor: they are looked at again soon.
    bool shared = false;
    for (size_t i = 0; i < m_count; ++i) shared = shared || m_words[i].processShared;
    if (shared) limit = std::min<Clock::duration>(limit, kFallbackPollInterval);
    std::vector<pollfd> fds;
    fds.reserve(watched.size() + 1);
    fds.push_back(pollfd{m_eventFd->fd, POLLIN, 0});
    for (const DescriptorInput::Watched& w : watched) fds.push_back(pollfd{w.fd, POLLIN, 0});
    timespec relative = TimespecOf(limit);
    std::vector<uint64_t> readable;
    if (ppoll(fds.data(), fds.size(), &relative, nullptr) <= 0) return readable;
    if (fds[0].revents) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = read(m_eventFd->fd, &count, sizeof count);
    }
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) readable.push_back(watched[i - 1].token);
    return readable;
  }

  // Counts this wait as a sleeper of the source from here on.
  void Add(WakeSource* source) {
    WakeSource::Words words = source->WakeWords();
    for (size_t i = 0; i < m_count; ++i)
      if (m_words[i].sequence == words.sequence) return;
    if (m_count == kMaxWords) return;
    __atomic_add_fetch(words.sleepers, kFutexSleeper, __ATOMIC_SEQ_CST);
    m_words[m_count++] = words;
  }

  // Before each look at the state: what a later sleep compares against.
  void Snapshot() {
    for (size_t i = 0; i < m_count; ++i) m_seen[i] = __atomic_load_n(m_words[i].sequence, __ATOMIC_SEQ_CST);
  }

  // Sleeps until a word moves on from its snapshot or the limit passes (or spuriously).
  void Sleep(Clock::duration limit) {
    if (m_count == 0) {
      timespec relative = TimespecOf(limit);
      nanosleep(&relative, nullptr);
      return;
    }
    if (m_count > 1 && !g_vectoredWaitMissing.load(std::memory_order_relaxed)) {
      futex_waitv waiters[kMaxWords] = {};
      for (size_t i = 0; i < m_count; ++i) {
        waiters[i].val = m_seen[i];
        waiters[i].uaddr = reinterpret_cast<uintptr_t>(m_words[i].sequence);
        waiters[i].flags = FUTEX_32 | (m_words[i].processShared ? 0 : FUTEX_PRIVATE_FLAG);
      }
      timespec deadline = TimespecOf(Clock::now().time_since_epoch() + limit);
      if (syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(m_count), 0, &deadline, CLOCK_MONOTONIC) >= 0 ||
          errno != ENOSYS)
        return;
      g_vectoredWaitMissing.store(true, std::memory_order_relaxed);
    }
    // One word, or no vectored wait: sleep on the first word, looking again soon when there are more.
    if (m_count > 1) limit = std::min<Clock::duration>(limit, kFallbackPollInterval);
    timespec relative = TimespecOf(limit);
    FutexWait(m_words[0].sequence, m_words[0].processShared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, m_seen[0], &relative);
  }

 private:
  WakeSource::Words m_words[kMaxWords];
  uint32_t m_seen[kMaxWords];
  size_t m_count = 0;
  std::shared_ptr<EventFd> m_eventFd;  // registered as a poll sleeper
};

// The readable ones of watched, without waiting.
std::vector<uint64_t> ReadableNow(const std::vector<DescriptorInput::Watched>& watched) {
  std::vector<pollfd> fds;
  for (const DescriptorInput::Watched& w : watched) fds.push_back(pollfd{w.fd, POLLIN, 0});
  std::vector<uint64_t> readable;
  if (poll(fds.data(), fds.size(), 0) <= 0) return readable;
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents) readable.push_back(watched[i].token);
  return readable;
}

constexpr int kTakeRounds = 3;

// Takes the shared locks of a wait on all, in their order, each within lockMs; false (none
// held) when one cannot be had.
bool LockAllShared(const std::vector<Waitable*>& sharedInOrder, DWORD lockMs) {
  for (size_t i = 0; i < sharedInOrder.size(); ++i) {
    if (sharedInOrder[i]->LockShared(lockMs)) continue;
    while (i-- > 0) sharedInOrder[i]->UnlockShared();
    return false;
  }
  return true;
}

// Looks at the objects and takes them when the wait is satisfied: each shared one under its
// own lock (taken within lockMs; one that cannot be had counts as not signalled), the others
// under the wait lock. Answers the wait result, or WAIT_TIMEOUT when not satisfied.
DWORD TrySatisfy(Waitable* const* objects, DWORD count, bool waitAll,
                 const std::vector<Waitable*>& sharedInOrder, DWORD lockMs) {
  if (!waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      Waitable* object = objects[i];
      // A look and take that a cut of the shared state undid are made again on the state
      // given back (a few rounds; then the object counts as not signalled).
      for (int round = 0; round < kTakeRounds; ++round) {
        std::unique_lock<std::mutex> guard(Lock(), std::defer_lock);
        if (!object->IsShared()) {
          guard.lock();
        } else if (!object->LockShared(lockMs)) {
          break;
        }
        const bool taken = object->IsSignalled();
        const bool abandoned = taken && object->Acquire();
        if (object->IsShared() && !object->UnlockShared()) continue;
        if (taken) return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        break;
      }
    }
    return WAIT_TIMEOUT;
  }
  if (!LockAllShared(sharedInOrder, lockMs)) return WAIT_TIMEOUT;
  DWORD result = WAIT_TIMEOUT;
  {
    std::lock_guard<std::mutex> guard(Lock());
    bool all = true;
    for (DWORD i = 0; i < count && all; ++i) all = objects[i]->IsSignalled();
    if (all) {
      result = WAIT_OBJECT_0;
      for (DWORD i = 0; i < count; ++i)
        if (objects[i]->Acquire() && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    }
  }
  for (auto it = sharedInOrder.rbegin(); it != sharedInOrder.rend(); ++it) (*it)->UnlockShared();
  return result;
}

}  // namespace

std::mutex& WaitLock() { return Lock(); }

void WakeSource::WakeWaiters() {
  Words words = WakeWords();
  __atomic_add_fetch(words.sequence, 1, __ATOMIC_SEQ_CST);
  // Waits that sleep on the futex are woken there; those that sleep in poll through their
  // descriptors.
  const uint32_t sleepers = __atomic_load_n(words.sleepers, __ATOMIC_SEQ_CST);
  if ((sleepers & kFutexSleepers) != 0)
    syscall(SYS_futex, words.sequence, words.processShared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
  if ((sleepers & ~kFutexSleepers) != 0 && g_pollSleepers.load() != 0) SignalPollSleepers(words.sequence);
}

DWORD WaitForWaitables(Waitable* const* objects, DWORD count, bool waitAll, DWORD timeout,
                       const std::function<bool()>& inputReady, WakeSource* input, DescriptorInput* descriptors) {
  std::vector<Waitable*> shared;
  bool poll = false;
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->IsShared()) shared.push_back(objects[i]);
    poll = poll || objects[i]->NeedsPolling();
  }
  std::sort(shared.begin(), shared.end(),
            [](Waitable* a, Waitable* b) { return a->LockOrderKey() < b->LockOrderKey(); });

  clock::TimedWait timer(timeout);
  WordSet words;
  bool registered = false;
  std::vector<DescriptorInput::Watched> watched;
  for (;;) {
    words.Snapshot();
    DWORD result = TrySatisfy(objects, count, waitAll, shared, timer.RealWaitMs());
    if (result != WAIT_TIMEOUT) return result;
    {
      std::lock_guard<std::mutex> guard(Lock());
      if (inputReady && inputReady()) return WAIT_OBJECT_0 + count;
      watched.clear();
      if (descriptors) descriptors->CollectDescriptors(watched);
    }
    DWORD realMs = timer.RealWaitMs();
    if (realMs == 0) {
      // A wait that does not sleep still takes what has arrived on its descriptors.
      if (!watched.empty()) {
        std::vector<uint64_t> readable = ReadableNow(watched);
        if (!readable.empty()) {
          descriptors->DescriptorsReadable(readable);
          continue;
        }
      }
      timer.Expire();
      return WAIT_TIMEOUT;
    }
    if (!registered) {
      // Only a wait that is going to sleep counts as a sleeper; then look once more, so that a
      // change between the first look and the count is not missed.
      for (DWORD i = 0; i < count; ++i) words.Add(objects[i]);
      if (input) words.Add(input);
      registered = true;
      continue;
    }
    if (!watched.empty() && !words.WakesPoll() && !descriptors->WatchedElsewhere()) {
      // From now on the wait sleeps in poll: look once more after the wakes reach it there.
      if (words.RegisterPoll()) continue;
      watched.clear();
    }
    Clock::duration left = realMs == INFINITE ? Clock::duration(kInfiniteSlice) : std::chrono::milliseconds(realMs);
    if (poll) left = std::min<Clock::duration>(left, kPollInterval);
    if (!words.WakesPoll()) {
      words.Sleep(left);
      continue;
    }
    // Once in poll, always in poll (also when the descriptors have gone): its wakes come there.
    std::vector<uint64_t> readable = words.PollSleep(left, watched);
    if (!readable.empty()) descriptors->DescriptorsReadable(readable);
  }
}

}  // namespace lmn45::platform
