// One call into the driver at a time across the service's client objects. Each client object
// runs its calls on an apartment of its own, yet the driver keeps process-wide records (the
// scanner's inquiry and non-volatile data, the tables in use, what a read keeps between calls)
// that it does not lock: it is written for calls that come one at a time. So every call of a
// client object into the driver's exports holds one service-wide lock for its length.
//
// The lock is let go while the calling thread waits pumping its messages (the driver's waits
// for the scanner lock and for the device, and the waits of the calls dispatched meanwhile):
// a call that waits holds up no other client's call, and what its wait dispatches takes the
// lock anew. It is taken back when the wait ends.
#pragma once

namespace lmn45::halsvc {

class DriverCallScope {
 public:
  // Holds the lock (nested scopes on one thread count) when take is true; does nothing else.
  explicit DriverCallScope(bool take);
  ~DriverCallScope();
  DriverCallScope(const DriverCallScope&) = delete;
  DriverCallScope& operator=(const DriverCallScope&) = delete;

 private:
  bool m_taken;
};

}  // namespace lmn45::halsvc
