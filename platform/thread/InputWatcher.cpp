#include "platform/thread/InputWatcher.h"

#include <dlfcn.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace lmn45::platform {
namespace {

// The process's watcher: its epoll set; made again in a forked child, whose
// copy of the set is the parent's and has no thread.
struct Watcher {
  std::mutex lock;
  pid_t process = 0;
  int epoll = -1;
};

Watcher& TheWatcher() {
  static auto* watcher = new Watcher;  // its thread runs until the process ends
  return *watcher;
}

void Watch(int epoll, InputReadable readable) {
  epoll_event events[16];
  for (;;) {
    const int count = epoll_wait(epoll, events, 16, -1);
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) readable(events[i].data.u64);
  }
}

// The epoll set of this process's watcher, its thread started; -1 when it cannot be had.
int WatcherSet(InputReadable readable) {
  Watcher& watcher = TheWatcher();
  std::lock_guard<std::mutex> guard(watcher.lock);
  if (watcher.epoll >= 0 && watcher.process == getpid()) return watcher.epoll;
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return -1;
  // The thread runs this module's code until the process ends: the module stays loaded.
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&Watch), &self) != 0 && self.dli_fname)
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NODELETE);
  try {
    std::thread(Watch, epoll, readable).detach();
  } catch (...) {
    close(epoll);
    return -1;
  }
  watcher.epoll = epoll;
  watcher.process = getpid();
  return epoll;
}

}  // namespace

bool ArmInputWatch(int fd, uint64_t token, InputReadable readable) {
  const int epoll = WatcherSet(readable);
  if (epoll < 0) return false;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u64 = token;
  if (epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event) == 0) return true;
  return errno == ENOENT && epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void ForgetInputWatch(int fd) {
  Watcher& watcher = TheWatcher();
  int epoll = -1;
  {
    std::lock_guard<std::mutex> guard(watcher.lock);
    if (watcher.process == getpid()) epoll = watcher.epoll;
  }
  if (epoll >= 0) epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
}

}  // namespace lmn45::platform
