// One thread of the process that watches the descriptors of thread inputs for the waits that
// sleep on their wake words alone: the waits made inside an input's call (a request that waits
// for its device with its messages pumped), whose objects are signalled far more often than a
// request arrives. Such a wait then sleeps on the futexes of its objects and its queue, and the
// watcher posts an input's call when its descriptor becomes readable, which wakes the queue.
#pragma once

#include <cstdint>

namespace lmn45::platform {

// Called on the watcher's thread when the descriptor armed with token has become readable (or
// hung up); it is armed no more until the next ArmInputWatch.
using InputReadable = void (*)(uint64_t token);

// Arms the descriptor once: when it is readable, readable(token) runs on the watcher's thread
// (made at the first arm of the process, which keeps the readable of that arm: every arm of a
// process passes the same one). False when it cannot be watched.
bool ArmInputWatch(int fd, uint64_t token, InputReadable readable);
// The descriptor is watched no more (before it is closed).
void ForgetInputWatch(int fd);

}  // namespace lmn45::platform
