#include "platform/thread/Thread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <list>
#include <vector>

#include "platform/base/ThreadId.h"
#include "platform/thread/MessageQueue.h"
#include "platform/thread/TestPoint.h"

namespace lmn45::platform {
namespace {

// A thread's kernel object: signalled once its routine has returned. State under the wait lock.
class ThreadObject final : public KernelObject, public Waitable {
 public:
  Waitable* AsWaitable() override { return this; }
  bool IsSignalled() override { return m_ended; }
  bool Acquire() override { return false; }

  DWORD m_id = 0;
  bool m_ended = false;
  DWORD m_exitCode = STILL_ACTIVE;
};

// The threads whose routine has not returned yet, with where their routine lies. The module of a
// routine is looked up only by a waiter (the loader's lookup takes its lock, which an unloading
// thread holds while it waits for the module's threads).
struct Running {
  DWORD id;
  LPTHREAD_START_ROUTINE routine;
};
std::mutex g_runningLock;
std::condition_variable g_runningEnded;
std::list<Running>& RunningThreads() {
  static auto* running = new std::list<Running>;  // outlives every thread
  return *running;
}

HMODULE ModuleOf(LPTHREAD_START_ROUTINE routine) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(routine), &info)) return nullptr;
  return info.dli_fbase;
}

struct Start {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  std::mutex lock;
  std::condition_variable started;
  bool idKnown = false;
};

void* RunThread(void* argument) {
  auto* start = static_cast<Start*>(argument);
  std::shared_ptr<ThreadObject> thread = start->thread;
  LPTHREAD_START_ROUTINE routine = start->routine;
  LPVOID parameter = start->parameter;
  const DWORD id = GetCurrentThreadId();
  std::list<Running>::iterator running;
  {
    std::lock_guard<std::mutex> guard(g_runningLock);
    running = RunningThreads().insert(RunningThreads().end(), Running{id, routine});
  }
  {
    std::lock_guard<std::mutex> guard(start->lock);
    thread->m_id = id;
    start->idKnown = true;
    start->started.notify_one();  // start belongs to the creator from here on
  }
  DWORD result = routine(parameter);
  ReleaseCurrentQueue();  // posts to an ended thread fail, as on Windows
  {
    std::lock_guard<std::mutex> guard(g_runningLock);
    RunningThreads().erase(running);
  }
  g_runningEnded.notify_all();
  std::lock_guard<std::mutex> guard(WaitLock());
  thread->m_exitCode = result;
  thread->m_ended = true;
  thread->WakeWaiters();
  return nullptr;
}

}  // namespace

void WaitForModuleThreads(HMODULE module) {
  const DWORD self = GetCurrentThreadId();
  for (;;) {
    std::vector<Running> snapshot;
    {
      std::lock_guard<std::mutex> guard(g_runningLock);
      snapshot.assign(RunningThreads().begin(), RunningThreads().end());
    }
    std::vector<DWORD> waited;
    for (const Running& r : snapshot) {
      if (r.id != self && ModuleOf(r.routine) == module) waited.push_back(r.id);
    }
    if (waited.empty()) return;
    TestPoint("WaitForModuleThreads");
    std::unique_lock<std::mutex> guard(g_runningLock);
    g_runningEnded.wait(guard, [&] {
      for (const Running& r : RunningThreads()) {
        for (DWORD id : waited)
          if (r.id == id) return false;
      }
      return true;
    });
    // Threads the module started meanwhile are looked for again.
  }
}

}  // namespace lmn45::platform

using namespace lmn45::platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  // The stack size is a hint on Windows; the system's default serves every thread here.
  if (startAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (creationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Start start;
  start.thread = std::make_shared<ThreadObject>();
  start.routine = startAddress;
  start.parameter = parameter;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t native;
  int failed = pthread_create(&native, &attributes, RunThread, &start);
  pthread_attr_destroy(&attributes);
  if (failed) {
    SetLastError(failed == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE);
    return nullptr;
  }
  std::unique_lock<std::mutex> guard(start.lock);
  start.started.wait(guard, [&] { return start.idKnown; });
  if (threadId) *threadId = start.thread->m_id;
  return MakeHandle(start.thread);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object || exitCode == nullptr) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(WaitLock());
  *exitCode = object->m_exitCode;
  return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return object->m_id;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(CallingThreadId()); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
