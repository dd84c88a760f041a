// A lock in shared memory that processes of either width take alike: one 32-bit word that holds
// the owner's thread id (0 when free) and a mark that others wait, slept on with the futex of
// the word. A 32-bit and a 64-bit process see the same four bytes, where a pthread_mutex_t has
// another size in each. An owner that ended without letting go (its process died) is seen by
// the next taker, which takes the lock over and is told so, as a robust mutex tells of a dead
// owner; what the lock guards is then whole or checked by its user.
//
// The word lies in memory that other processes write, so what it says is not trusted: a taker
// waits for the owner it names within bounds of its own (LockBounds), and an owner that is no
// holder of the memory (its process keeps no shared lock on the file of it, as every holder of
// a named object does, platform/sync/NamedObject.h) is not believed at all.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace lmn45::platform {

// A plain word (the records that hold it stay trivially copyable); taken and let go atomically.
struct ProcessLockWord {
  uint32_t word;
};
static_assert(sizeof(ProcessLockWord) == 4 && alignof(ProcessLockWord) == 4);
static_assert(std::atomic_ref<uint32_t>::required_alignment == 4);

enum class LockTaken {
  Free,
  OwnerDied,  // taken over: the owner ended, or was not believed
  TimedOut,   // not taken: a believed owner held it past the take's wait
};

inline constexpr uint32_t kLockForever = 0xFFFFFFFFu;

// How one take treats the owner it finds.
struct LockBounds {
  // The longest wait for a believed owner; then the take fails (LockTaken::TimedOut).
  uint32_t waitMs = kLockForever;
  // How long owners are believed while the take waits, all together from the take's start
  // (owners that change in the word restart nothing); then the lock is taken over. Holders keep
  // such a lock for a short change only, so a word held longer holds no change.
  uint32_t believeMs = kLockForever;
  // The file whose mapping holds the word (0 for the inode: none given): an owner whose process
  // keeps no shared lock (flock) on it is not believed. Where the system's list of locks or the
  // owner's status cannot be read the owner is believed within the bounds above. A take reads
  // the list at most every 100 ms.
  dev_t device = 0;
  ino_t inode = 0;
};

// Makes the word a free lock (in a fresh block, before it is published).
inline void InitProcessLock(ProcessLockWord* lock) { lock->word = 0; }
// The owner's thread id and the waiters' mark, as seen now (0 when free).
inline uint32_t ProcessLockState(ProcessLockWord* lock) {
  return std::atomic_ref<uint32_t>(lock->word).load(std::memory_order_acquire);
}
// Takes the lock; waits while a believed owner holds it, within the bounds.
LockTaken TakeProcessLock(ProcessLockWord* lock, const LockBounds& bounds = {});
void ReleaseProcessLock(ProcessLockWord* lock);

}  // namespace lmn45::platform
