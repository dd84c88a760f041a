// A futex wait with a relative time-out given as this process's timespec. The 32-bit tree builds
// with 64-bit time, whose timespec the plain futex call of i386 would read as 32-bit fields (a
// time-out under a second would read as none): there it takes the 64-bit-time call.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace lmn45::platform {

inline long FutexWait(uint32_t* word, int op, uint32_t seen, const timespec* relative) {
#if defined(SYS_futex_time64)
  if constexpr (sizeof(time_t) > sizeof(long)) return syscall(SYS_futex_time64, word, op, seen, relative, nullptr, 0);
#endif
  return syscall(SYS_futex, word, op, seen, relative, nullptr, 0);
}

}  // namespace lmn45::platform
