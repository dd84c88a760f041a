// What the wait functions wait on, and the one wait loop that they all share.
//
// Every waitable (and every other source that can end a wait, such as a thread's message
// queue) carries a wake word: a 32-bit sequence that changes with each announced change of its
// state, and a count of the threads that sleep on it. A blocked wait sleeps on the wake words
// of exactly the sources it waits for (one futex wait over all of them), so a change wakes the
// threads that wait on that source, or on a set that contains it, and no others.
//
// A waitable keeps its state either inside this process, guarded by the process-wide wait lock
// (WaitLock()), or outside the process (a named object shared with other processes), guarded by
// a lock of its own whose wake word lies in the shared memory too, so that a change made in
// another process wakes the waits of this one. A shared lock is taken before the wait lock (a
// lock that another process keeps holds up no wait on another object), within the time of
// the wait that looks.
//
// Making a new kind of waitable (a thread, a child process, ...):
//  1. derive from Waitable (and from KernelObject, answering AsWaitable() with this);
//  2. answer IsSignalled() and Acquire() from the state, which the wait reads under WaitLock();
//  3. change the state under WaitLock() and call WakeWaiters() after each change that may
//     satisfy a wait, for example:
//        { std::lock_guard<std::mutex> guard(WaitLock()); m_ended = true; WakeWaiters(); }
//  4. when the state can change with nobody there to call WakeWaiters() (an owner that dies),
//     answer true from NeedsPolling(): waits that hold the object look again every few ms.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

namespace lmn45::platform {

// A source that can end a blocked wait, and the word that its waits sleep on.
class WakeSource {
 public:
  virtual ~WakeSource() = default;

  // The wake word: its sequence, its sleeper count, and whether they lie in memory shared with
  // other processes.
  struct Words {
    uint32_t* sequence;
    uint32_t* sleepers;
    bool processShared;
  };
  // By default the words of this object; a shared waitable answers the words of its shared block.
  virtual Words WakeWords() { return Words{&m_sequence, &m_sleepers, false}; }

  // Wakes the threads that wait on this source. Call it after every change of the state that
  // may satisfy a wait, with the state's lock held or right after letting it go. Cheap when
  // nobody waits (no system call).
  void WakeWaiters();

 private:
  uint32_t m_sequence = 0;
  uint32_t m_sleepers = 0;
};

class Waitable : public WakeSource {
 public:
  // True when the state lives outside this process.
  virtual bool IsShared() const { return false; }
  // Shared waitables: lock and unlock the state around a look and a take. The lock lies in
  // memory other processes write: its take waits at most about waitMs (INFINITE: as long as
  // it takes) and answers whether it got the lock. Taken before the wait lock, never under it.
  // The unlock answers whether what changed under the lock stayed (false: the state was cut
  // meanwhile and is the one before the lock when it comes back).
  virtual bool LockShared(DWORD /*waitMs*/) { return true; }
  virtual bool UnlockShared() { return true; }
  // Shared waitables: a key, the same in every process, that orders the locks of a wait for all.
  virtual std::string_view LockOrderKey() const { return {}; }
  // The object behind the handle; two handles of one object answer the same.
  virtual const void* Identity() const { return this; }
  // Whether the handle grants the right to wait (SYNCHRONIZE).
  virtual bool CanWait() const { return true; }
  // Whether the state may change without a WakeWaiters() call (a mutex whose owner ends): a
  // blocked wait on it looks again at a short interval.
  virtual bool NeedsPolling() const { return false; }

  // Under the state's lock: whether a wait would be satisfied now.
  virtual bool IsSignalled() = 0;
  // Under the state's lock, right after IsSignalled answered true: take what a satisfied wait
  // consumes (the signal of an auto-reset event, a unit of a semaphore, ownership of a mutex).
  // True when the object was found abandoned (a mutex whose owner ended without releasing it).
  virtual bool Acquire() = 0;
};

// Descriptors that a wait watches besides the wake words of its sources (a thread's message
// queue with inputs from other processes). While a wait watches descriptors it sleeps in the
// system's poll over them and an event descriptor of its thread, which the wake of each of its
// sources also signals; unless another thread watches them for it (WatchedElsewhere).
class DescriptorInput {
 public:
  struct Watched {
    int fd;
    uint64_t token;  // names the descriptor to DescriptorsReadable
  };
  virtual ~DescriptorInput() = default;
  // With the wait lock held: appends the descriptors to watch for reading now. Each stays open
  // while the wait that collected it runs.
  virtual void CollectDescriptors(std::vector<Watched>& watched) = 0;
  // Without the wait lock: those of the last collection that became readable (or hung up).
  // Called on the waiting thread; it should make the wait's input ready or stop watching them.
  virtual void DescriptorsReadable(const std::vector<uint64_t>& tokens) = 0;
  // Whether another thread watches the descriptors of the last collection while the wait
  // sleeps and makes the wait's input ready when one is readable (announced through the input's
  // wake word): the wait then sleeps on its wake words alone, and looks at the descriptors
  // itself only when it does not sleep.
  virtual bool WatchedElsewhere() const { return false; }
};

// The lock of every process-local waitable state (and of the threads' message queues).
std::mutex& WaitLock();

// The shared wait loop. Waits until one (waitAll false: the lowest index that is signalled) or
// all (waitAll true, taken at once) of the objects are signalled, or inputReady (checked with
// the wait lock held, may be empty) answers true, or the time-out (ms, INFINITE) passes.
// input is the source whose WakeWaiters() announces that inputReady may have become true (the
// calling thread's message queue); it may be null when inputReady is empty.
// descriptors (may be null) are watched as well: readable ones are handed to it, which makes
// the input ready.
// Answers WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + count (input) or
// WAIT_TIMEOUT. The objects must be valid and distinct for waitAll; the callers check handles.
DWORD WaitForWaitables(Waitable* const* objects, DWORD count, bool waitAll, DWORD timeout,
                       const std::function<bool()>& inputReady = {}, WakeSource* input = nullptr,
                       DescriptorInput* descriptors = nullptr);

// The waitable sides of handles for a wait, kept alive in held while it lasts. False with the
// last error set (ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED; ERROR_INVALID_PARAMETER for one
// object given twice when distinct is asked).
class WaitList {
 public:
  bool Lookup(DWORD count, const HANDLE* handles, bool distinct);
  Waitable* const* Objects() const { return m_objects.data(); }

 private:
  std::vector<std::shared_ptr<KernelObject>> m_held;
  std::vector<Waitable*> m_objects;
};

}  // namespace lmn45::platform
