// A lock in shared memory that processes of either width take alike: one 32-bit word that holds
// the owner's thread id (0 when free) and a mark that others wait, slept on with the futex of
// the word. A 32-bit and a 64-bit process see the same four bytes, where a pthread_mutex_t has
// another size in each. An owner that ended without letting go (its process died) is seen by
// the next taker, which takes the lock over and is told so, as a robust mutex tells of a dead
// owner; what the lock guards is then whole or checked by its user.
#pragma once

#include <atomic>
#include <cstdint>

namespace lmn45::platform {

// A plain word (the records that hold it stay trivially copyable); taken and let go atomically.
struct ProcessLockWord {
  uint32_t word;
};
static_assert(sizeof(ProcessLockWord) == 4 && alignof(ProcessLockWord) == 4);
static_assert(std::atomic_ref<uint32_t>::required_alignment == 4);

enum class LockTaken { Free, OwnerDied };

// Makes the word a free lock (in a fresh block, before it is published).
inline void InitProcessLock(ProcessLockWord* lock) { lock->word = 0; }
// The owner's thread id and the waiters' mark, as seen now (0 when free).
inline uint32_t ProcessLockState(ProcessLockWord* lock) {
  return std::atomic_ref<uint32_t>(lock->word).load(std::memory_order_acquire);
}
// Takes the lock; waits while a live thread holds it.
LockTaken TakeProcessLock(ProcessLockWord* lock);
void ReleaseProcessLock(ProcessLockWord* lock);

}  // namespace lmn45::platform
