// What the wait functions wait on, and the one wait loop that they all share.
//
// A waitable keeps its state either inside this process, guarded by the process-wide wait lock
// (WaitLock()) and announced with NotifyWaiters() after each change, or outside the process (a
// named object shared with other processes, a child process), guarded by a lock of its own.
// A blocked wait sleeps on the process's wait condition; while it holds a shared waitable it
// looks again at a short interval, and a wait on one shared waitable alone sleeps on its
// change word (a futex) so that a signal from another process wakes it at once.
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

class Waitable {
 public:
  virtual ~Waitable() = default;

  // True when the state lives outside this process.
  virtual bool IsShared() const { return false; }
  // Shared waitables: lock and unlock the state around a look and a take.
  virtual void LockShared() {}
  virtual void UnlockShared() {}
  // Shared waitables: a key, the same in every process, that orders the locks of a wait for all.
  virtual std::string_view LockOrderKey() const { return {}; }
  // Shared waitables: a word in shared memory that changes with every change of the state, or null.
  virtual uint32_t* ChangeWord() { return nullptr; }
  // The object behind the handle; two handles of one object answer the same.
  virtual const void* Identity() const { return this; }
  // Whether the handle grants the right to wait (SYNCHRONIZE).
  virtual bool CanWait() const { return true; }

  // Under the state's lock: whether a wait would be satisfied now.
  virtual bool IsSignalled() = 0;
  // Under the state's lock, right after IsSignalled answered true: take what a satisfied wait
  // consumes (the signal of an auto-reset event, a unit of a semaphore, ownership of a mutex).
  // True when the object was found abandoned (a mutex whose owner ended without releasing it).
  virtual bool Acquire() = 0;
};

// The lock of every process-local waitable state (and of the threads' message queues).
std::mutex& WaitLock();
// Wake the blocked waits of this process after a change of waitable state; with the wait
// lock held (also after a change of shared state, so that local waits see it at once).
void NotifyWaiters();

// The shared wait loop. Waits until one (waitAll false: the lowest index that is signalled) or
// all (waitAll true, taken at once) of the objects are signalled, or inputReady (checked with
// the wait lock held, may be empty) answers true, or the time-out (ms, INFINITE) passes.
// Answers WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + count (input) or
// WAIT_TIMEOUT. The objects must be valid and distinct for waitAll; the callers check handles.
DWORD WaitForWaitables(Waitable* const* objects, DWORD count, bool waitAll, DWORD timeout,
                       const std::function<bool()>& inputReady = {});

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
