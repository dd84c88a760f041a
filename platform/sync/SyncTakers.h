// Who took what an event or a semaphore hands out. A semaphore made with every unit free and an
// event made signalled that resets itself serve as locks: their takers give back what they took
// (a release, a set). Such an object records which process (its id and start time, so that a
// reused id is not taken for it) holds each of its takes, and gives back the take of a process
// that ended without giving it back, as a mutex whose owner ended is abandoned. Objects that
// carry signals (made without units free, or not signalled) record nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lmn45::platform {

struct SyncTaker {
  int32_t process;  // 0: no take recorded here
  uint32_t startLow;
  uint32_t startHigh;
};
static_assert(sizeof(SyncTaker) == 12);

// Takes recorded at once; a take beyond them is not recorded (and not given back).
inline constexpr size_t kSyncTakers = 4;

struct SyncTakers {
  SyncTaker takers[kSyncTakers];

  // Records a take of the calling process.
  void RecordTake();
  // Forgets count takes that were given back: the calling process's first, then others'.
  void ForgetTakes(int32_t count);
  // Forgets every take (an event set again).
  void ForgetAll();
  // Forgets the takes of processes that have ended: how many they were.
  int32_t ForgetEndedTakers();
};

}  // namespace lmn45::platform
