// The scanner lock of a scanner object, with the session, power and device events that wait for
// it. Every part of the scanner object takes the lock with the critical-section calls (the
// overloads below). An event that comes while a call holds the lock is queued here, and the
// holder hands the queued events to the driver when it leaves the lock for the last time: between
// two driver reads of a long read, when an open has its device, and so on. So the event reaches
// the device session without the service control thread waiting for the call: that thread holds
// the client list meanwhile, which the waiting call's dispatched calls may need.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The most events that wait for the lock; a further one gives up the oldest.
inline constexpr size_t kQueuedSessionEventsMax = 16;

class ScannerLock {
 public:
  // deliver hands the queued events to the driver; it runs with the lock held, on the thread
  // that leaves the lock last, and answers the result of its driver calls.
  explicit ScannerLock(std::function<HRESULT()> deliver);
  ~ScannerLock();
  ScannerLock(const ScannerLock&) = delete;
  ScannerLock& operator=(const ScannerLock&) = delete;

  void Enter();
  bool TryEnter();
  // Leaves the lock. The holder's last leave first delivers the queued events: their result
  // (S_OK when none waited).
  HRESULT Leave();

  // Queues an event; false when the queue was full and its oldest event was given up.
  bool QueueEvent(DWORD code);
  // The oldest queued event, taken from the queue; false when none waits.
  bool TakeEvent(DWORD* code);
  // Puts an event taken back in front, to be delivered at the next chance.
  void PutBackEvent(DWORD code);
  // A call's end: when events wait, they are delivered, by this thread when the lock is free,
  // else by the holder before it lets the lock go. An event that a delivery has taken and puts
  // back because the ending call had the device counts as waiting: the delivery tries again.
  void DeliverAfterCall();

 private:
  // The most deliveries that one leave makes again for calls that ended meanwhile.
  static constexpr int kDeliveriesPerLeave = 4;
  // Whether the lock is free or the calling thread's (state lock held).
  bool Available() const { return m_depth == 0 || m_owner == std::this_thread::get_id(); }
  void TakeOwnership();  // state lock held, Available()

  std::function<HRESULT()> m_deliver;
  mutable std::mutex m_state;  // everything below
  std::condition_variable m_freed;
  std::thread::id m_owner;
  LONG m_depth = 0;  // the holder's entries
  bool m_delivering = false;
  bool m_deliverAgain = false;  // a call ended while a delivery ran
  std::deque<DWORD> m_events;
};

inline void EnterCriticalSection(ScannerLock* lock) { lock->Enter(); }
inline BOOL TryEnterCriticalSection(ScannerLock* lock) { return lock->TryEnter() ? TRUE : FALSE; }
inline void LeaveCriticalSection(ScannerLock* lock) { lock->Leave(); }

}  // namespace lmn45::halsvc
