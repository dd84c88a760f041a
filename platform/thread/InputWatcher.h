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

// Makes the process's watcher and starts its thread, once per process (a forked child makes its
// own), with the readable of the first start: every start of a process passes the same one. It
// loads and starts a thread, so it is called with no lock of the waits held (a module being
// loaded meanwhile may wait on or signal objects). False when there is no watcher.
bool StartInputWatch(InputReadable readable);
// Arms the descriptor once: when it is readable, the started watcher's readable(token) runs on
// its thread. False when it cannot be watched: no watcher was started in this process, or the
// watcher has stopped (its wait failed); the descriptor must then be looked at by its waits.
// Safe under the waits' lock: it only changes the watcher's set.
bool ArmInputWatch(int fd, uint64_t token);
// Whether the process's watcher runs: armed descriptors are seen only while it does.
bool InputWatchRuns();
// The descriptor is watched no more (before it is closed).
void ForgetInputWatch(int fd);

}  // namespace lmn45::platform
