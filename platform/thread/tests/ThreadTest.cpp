// Threads: ids, exit codes and the thread handle as a waitable.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/testing/HandleGuard.h"
#include "platform/thread/Message.h"
#include "platform/thread/TestPoint.h"
#include "platform/thread/Thread.h"

namespace {

using lmn45::testing::HandleGuard;

// The event is manual-reset and starts unsignalled, so a SetEvent made before the thread reaches
// its wait still lets it through. The thread keeps a pointer to the worker, which must therefore
// outlive it.
struct Worker {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD seenId = 0;
  ~Worker() { CloseHandle(go); }
};

DWORD WorkerProc(LPVOID parameter) {
  auto* worker = static_cast<Worker*>(parameter);
  // Stored before the wait and read by the test only after the thread's handle is signalled, so
  // the field needs no lock.
  worker->seenId = GetCurrentThreadId();
  WaitForSingleObject(worker->go, INFINITE);
  return 42;
}

TEST(Thread, ExitCodeIsStillActiveUntilTheRoutineReturnsThenItsResult) {
  Worker worker;
  DWORD id = 0;
  HandleGuard thread(CreateThread(nullptr, 0, WorkerProc, &worker, 0, &id));
  ASSERT_NE(thread.get(), nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(thread), id);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(worker.go));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(worker.seenId, id) << "the id CreateThread gave is the thread's own";
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
}

TEST(Thread, WaitForAnyOfSeveralThreadsAndAnEvent) {
  Worker first, second;
  HandleGuard a(CreateThread(nullptr, 0, WorkerProc, &first, 0, nullptr));
  HandleGuard b(CreateThread(nullptr, 0, WorkerProc, &second, 0, nullptr));
  HANDLE both[2] = {a, b};
  ASSERT_TRUE(SetEvent(second.go));
  // Only second was released, so the wait for any must name index 1; first still blocks on its own
  // event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(SetEvent(first.go));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
}

TEST(Thread, RefusesWhatItCannotDo) {
  struct Case {
    const char* what;
    LPTHREAD_START_ROUTINE routine;
    DWORD flags;
    DWORD error;
  };
  for (Case c : {Case{"no routine", nullptr, 0, ERROR_INVALID_PARAMETER},
                 Case{"suspended start", WorkerProc, CREATE_SUSPENDED, ERROR_NOT_SUPPORTED}}) {
    // Clears the last error so that one left by the case before cannot pass for this case's.
    SetLastError(0);
    // WorkerProc would dereference the null parameter, so a refused suspended start must really
    // run no thread.
    EXPECT_EQ(CreateThread(nullptr, 0, c.routine, nullptr, c.flags, nullptr), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The base address that dladdr reports for the containing module serves as its handle; null when
// no module contains the address.
HMODULE ModuleOfAddress(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// The wait for a module's threads takes only the threads whose routine lies in that module.
TEST(Thread, WaitForModuleThreadsWaitsForTheThreadsOfThatModuleOnly) {
  Worker worker;
  HandleGuard thread(CreateThread(nullptr, 0, WorkerProc, &worker, 0, nullptr));
  const HMODULE program = ModuleOfAddress(reinterpret_cast<const void*>(&WorkerProc));
  const HMODULE platform = ModuleOfAddress(reinterpret_cast<const void*>(&CreateThread));
  // Were both the same module, the next call would wait for a worker whose event is not yet set
  // and never return.
  ASSERT_NE(program, platform);
  lmn45::platform::WaitForModuleThreads(platform);  // returns at once: no routine lies there

  std::mutex lock;
  std::condition_variable changed;
  bool waiting = false, done = false;
  // Installed after the first wait, so only the waiter's call can raise the flag. Once it is up, a
  // done that is still false shows a wait in progress rather than a waiter not yet started.
  lmn45::platform::SetTestPointHandler([&](const char* point) {
    if (std::string(point) != "WaitForModuleThreads") return;
    std::lock_guard<std::mutex> guard(lock);
    waiting = true;
    changed.notify_all();
  });
  std::thread waiter([&] {
    lmn45::platform::WaitForModuleThreads(program);
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return waiting || done; }));
    EXPECT_FALSE(done) << "the wait returned while the program's thread ran";
  }
  ASSERT_TRUE(SetEvent(worker.go));
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return done; }))
        << "the wait did not return after the thread ended";
  }
  waiter.join();
  // The handler refers to locals of this test, so it is removed before they go, and after the join
  // so that the waiter can no longer call it.
  lmn45::platform::SetTestPointHandler(nullptr);
}

}  // namespace
