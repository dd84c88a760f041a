#include "platform/base/ThreadId.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>

namespace lmn45::platform {
namespace {

thread_local int32_t t_threadId = 0;

// A forked child runs on a copy of the forking thread, whose kept id is the parent's thread's.
void ForgetInChild() { t_threadId = 0; }

}  // namespace

int32_t CallingThreadId() {
  if (t_threadId == 0) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, ForgetInChild); });
    t_threadId = static_cast<int32_t>(gettid());
  }
  return t_threadId;
}

}  // namespace lmn45::platform
