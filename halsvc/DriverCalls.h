// One call into the driver at a time across the service's threads. Each client object runs its
// calls on an apartment of its own and the own scanner's worker on a thread of its own, yet the
// driver keeps process-wide records (the scanner's inquiry and non-volatile data, the tables in
// use, what a read keeps between calls) that it does not lock: it is written for calls that come
// one at a time. So every call into the driver's exports holds one service-wide lock, but:
// - A wait inside the call (the driver's pumping wait for its semaphore, the old-driver event,
//   the device, a message) lets the lock go for the wait's length when the waiting thread holds
//   none of the driver's own locks, and takes it back when the wait ends: a client whose open or
//   lock waits up to its time-out for the scanner holds up no other client meanwhile, and the
//   holder's unlock and close reach the driver. Nothing runs in the driver beside the wait: a
//   call that another thread makes meanwhile has the lock.
// - A wait while the thread holds a lock of the driver (its command lock across a command's
//   device waits, its state lock across the button thread's start and stop, its diagnostics
//   sink's lock across the sink's start and stop; platform/sync/HeldLocks.h counts them) keeps
//   the lock: a call let in meanwhile would wait for the driver's lock while holding this one,
//   and the waiter could never take this one back. A call dispatched meanwhile on the same
//   thread (another call of the same client) goes on, as the lock counts one thread's nested
//   entries.
// - A client scanner's session event (ZELLLD_CC_SESSION_STATE_CHANGED) takes the lock only when
//   it is free (DriverEventScope): the service control thread that sends it never waits for a
//   call, and an event sent beside a call would hold the device's in-use mark in the driver and
//   make that call fail. An event that finds the lock taken waits for its next chance: the end
//   of the object's next call, or the end of the call that had the lock, which tells the
//   service (SetDriverFreedNotice) to offer the waiting events again from a thread that holds
//   no scanner lock; an object that makes no call of its own still gets its events. The own
//   scanner's resume notice goes without the lock: the
//   driver's in-use mark refuses it while a call has the device, its state lock guards what it
//   changes, and its log members are atomic.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

class DriverCallScope {
 public:
  // A Read.
  DriverCallScope();
  // A Control call with the code.
  explicit DriverCallScope(DWORD controlCode);
  ~DriverCallScope();
  DriverCallScope(const DriverCallScope&) = delete;
  DriverCallScope& operator=(const DriverCallScope&) = delete;

 private:
  bool m_taken = false;
};

// A session event's turn in the driver: the lock, when it is free or the thread's already.
class DriverEventScope {
 public:
  DriverEventScope();
  ~DriverEventScope();
  DriverEventScope(const DriverEventScope&) = delete;
  DriverEventScope& operator=(const DriverEventScope&) = delete;
  bool Held() const { return m_taken; }

 private:
  bool m_taken = false;
};

// What runs on the thread that lets the lock go, once a session event has found it taken since
// the last notice: it may only post, as that thread may hold a scanner lock, which the events'
// delivery takes. Null: nothing runs.
void SetDriverFreedNotice(void (*notice)());

}  // namespace lmn45::halsvc
