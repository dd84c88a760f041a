#include "platform/thread/InputWatcher.h"

#include <dlfcn.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/thread/TestPoint.h"

namespace lmn45::platform {
namespace {

// The process's watcher: its epoll set; made again in a forked child, whose copy of the set is
// the parent's and has no thread.
struct Watcher {
  std::mutex lock;
  pid_t process = 0;
  int epoll = -1;
  bool stopped = false;  // its wait failed: nothing is watched any more
};

Watcher& TheWatcher() {
  static auto* watcher = new Watcher;  // its thread runs until the process ends
  return *watcher;
}

// The watcher's set while it runs in this process, else -1. With the watcher's lock held.
int RunningSetLocked(const Watcher& watcher) {
  return watcher.process == getpid() && !watcher.stopped ? watcher.epoll : -1;
}

void Watch(int epoll, InputReadable readable) {
  epoll_event events[16];
  for (;;) {
    TestPoint("input watcher waits");
    const int count = epoll_wait(epoll, events, 16, -1);
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) readable(events[i].data.u64);
  }
  // Nobody looks at the set from now on: arming fails, so that the waits look themselves.
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  if (watcher.epoll == epoll) watcher.stopped = true;
}

}  // namespace

bool StartInputWatch(InputReadable readable) {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  if (watcher.process == getpid()) return !watcher.stopped;
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return false;
  // The thread runs this module's code until the process ends: the module stays loaded.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&Watch), &self) != 0 && self.dli_fname)
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
  try {
    std::thread(Watch, epoll, readable).detach();
  } catch (...) {
    close(epoll);
    return false;
  }
  watcher.epoll = epoll;
  watcher.process = getpid();
  watcher.stopped = false;
  return true;
}

bool ArmInputWatch(int fd, uint64_t token) {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  const int epoll = RunningSetLocked(watcher);
  if (epoll < 0) return false;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u64 = token;
  if (epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event) == 0) return true;
  return errno == ENOENT && epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool InputWatchRuns() {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  return RunningSetLocked(watcher) >= 0;
}

void ForgetInputWatch(int fd) {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  if (watcher.process == getpid() && watcher.epoll >= 0) epoll_ctl(watcher.epoll, EPOLL_CTL_DEL, fd, nullptr);
}

}  // namespace lmn45::platform
