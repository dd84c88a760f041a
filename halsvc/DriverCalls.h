// One call into the driver at a time across the service's threads. Each client object runs its
// calls on an apartment of its own and the own scanner's worker on a thread of its own, yet the
// driver keeps process-wide records (the scanner's inquiry and non-volatile data, the tables in
// use, what a read keeps between calls, its module's log) that it does not lock: it is written
// for calls that come one at a time. So every call into the driver's exports holds one
// service-wide lock for its length, with two exceptions:
// - A lock (ZELLLD_CC_LOCK) that is not inside another driver call of its thread lets the lock
//   go while it waits pumping messages for the scanner's lock (up to the caller's time-out), so
//   that it holds up no other client meanwhile; it takes it back when the wait ends. The lock
//   sends no scanner command, so it holds none of the driver's own locks while it waits.
// - A session event (ZELLLD_CC_SESSION_STATE_CHANGED) takes no lock: the driver takes it beside
//   another call (its in-use mark refuses it while a call has the device, its state lock guards
//   what it changes), and the service control thread that sends it never waits for a call.
// Every other wait inside a call keeps the lock: the driver holds its process-wide command lock
// across a command's waits for the device, and a call dispatched meanwhile on the same thread
// (another call of the same client) goes on, as the lock counts one thread's nested entries.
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
  bool m_outerLetsGo = false;  // the enclosing scope's: restored at the end
};

}  // namespace lmn45::halsvc
