// The locks the calling thread holds, counted: every critical section it has entered, and the
// mutexes wrapped in HeldLock. A waiting thread that holds none keeps nobody out of what those
// locks guard, so a caller of its wait may let its own lock go for the wait's length (and take
// it back after) without the order of the two locks ever turning round.
#pragma once

namespace lmn45::platform {

// The calling thread's held locks (each entry of a recursive lock counts).
int HeldLockCount();
void NoteLockTaken();
void NoteLockLeft();

// A lockable (std::mutex, std::recursive_mutex) whose holds are counted.
template <class Mutex>
class HeldLock {
 public:
  void lock() {
    m_mutex.lock();
    NoteLockTaken();
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) return false;
    NoteLockTaken();
    return true;
  }
  void unlock() {
    NoteLockLeft();
    m_mutex.unlock();
  }

 private:
  Mutex m_mutex;
};

}  // namespace lmn45::platform
