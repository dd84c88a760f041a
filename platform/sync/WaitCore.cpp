#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/sync/Waitable.h"

namespace lmn45::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a blocked wait looks again at shared objects that cannot wake it directly.
constexpr auto kSharedPollInterval = std::chrono::milliseconds(2);
// The longest sleep on one shared object's change word (a holder that dies changes no word).
constexpr auto kFutexPollInterval = std::chrono::milliseconds(20);
// A blocked INFINITE wait wakes this often to look again (changes wake it anyway).
constexpr auto kInfiniteSlice = std::chrono::hours(1);

struct WaitState {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t generation = 0;
};

WaitState& State() {
  static WaitState* state = new WaitState;  // outlives the static destructors of other modules
  return *state;
}

void FutexWait(uint32_t* word, uint32_t seen, Clock::duration limit) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
  timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  syscall(SYS_futex, word, FUTEX_WAIT, seen, &relative, nullptr, 0);
}

// Looks at the objects with the wait lock held; takes them when the wait is satisfied.
// Answers the wait result, or WAIT_TIMEOUT when not satisfied.
DWORD TrySatisfy(Waitable* const* objects, DWORD count, bool waitAll,
                 const std::vector<Waitable*>& sharedInOrder) {
  if (!waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      Waitable* object = objects[i];
      object->LockShared();
      bool taken = object->IsSignalled();
      bool abandoned = taken && object->Acquire();
      object->UnlockShared();
      if (taken) return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
    }
    return WAIT_TIMEOUT;
  }
  for (Waitable* object : sharedInOrder) object->LockShared();
  bool all = true;
  for (DWORD i = 0; i < count && all; ++i) all = objects[i]->IsSignalled();
  DWORD result = WAIT_TIMEOUT;
  if (all) {
    result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < count; ++i)
      if (objects[i]->Acquire() && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
  }
  for (auto it = sharedInOrder.rbegin(); it != sharedInOrder.rend(); ++it) (*it)->UnlockShared();
  return result;
}

}  // namespace

std::mutex& WaitLock() { return State().lock; }

void NotifyWaiters() {
  WaitState& state = State();
  ++state.generation;
  state.changed.notify_all();
}

DWORD WaitForWaitables(Waitable* const* objects, DWORD count, bool waitAll, DWORD timeout,
                       const std::function<bool()>& inputReady) {
  std::vector<Waitable*> shared;
  for (DWORD i = 0; i < count; ++i)
    if (objects[i]->IsShared()) shared.push_back(objects[i]);
  std::sort(shared.begin(), shared.end(),
            [](Waitable* a, Waitable* b) { return a->LockOrderKey() < b->LockOrderKey(); });
  // One shared object and nothing local: sleep on its change word.
  uint32_t* futexWord = (count == 1 && shared.size() == 1 && !inputReady) ? shared[0]->ChangeWord() : nullptr;

  clock::TimedWait timer(timeout);
  WaitState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  for (;;) {
    uint64_t generation = state.generation;
    uint32_t seenWord = futexWord ? __atomic_load_n(futexWord, __ATOMIC_SEQ_CST) : 0;
    DWORD result = TrySatisfy(objects, count, waitAll, shared);
    if (result != WAIT_TIMEOUT) return result;
    if (inputReady && inputReady()) return WAIT_OBJECT_0 + count;
    DWORD realMs = timer.RealWaitMs();
    if (realMs == 0) {
      timer.Expire();
      return WAIT_TIMEOUT;
    }
    Clock::duration left = realMs == INFINITE ? Clock::duration(kInfiniteSlice) : std::chrono::milliseconds(realMs);
    if (futexWord) {
      guard.unlock();
      FutexWait(futexWord, seenWord, std::min<Clock::duration>(left, kFutexPollInterval));
      guard.lock();
    } else if (!shared.empty()) {
      state.changed.wait_for(guard, std::min<Clock::duration>(left, kSharedPollInterval),
                             [&] { return state.generation != generation; });
    } else {
      state.changed.wait_for(guard, left, [&] { return state.generation != generation; });
    }
  }
}

}  // namespace lmn45::platform
