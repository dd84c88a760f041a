// Named objects shared with child processes: create-or-open, signals, crashes, lifetime.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::Child;
using lmn45::testing::HandleGuard;
using lmn45::testing::Wide;

// How long a test waits for a child at most; only a broken build ever waits that long.
constexpr DWORD kChildTimeout = 30000;

// create-event NAME MANUAL INITIAL: creates the event; prints the create's last error and a
// zero wait's result.
LMN45_CHILD_VERB(create_event) {
  HANDLE event = CreateEventW(nullptr, std::stoi(args.at(1)), std::stoi(args.at(2)), Wide(args.at(0)).c_str());
  if (!event) return 2;
  DWORD error = GetLastError();
  printf("%u %u", error, WaitForSingleObject(event, 0));
  CloseHandle(event);
  return 0;
}

// signal NAME: opens the event and sets it.
LMN45_CHILD_VERB(signal) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(args.at(0)).c_str());
  if (!event) return 2;
  BOOL set = SetEvent(event);
  CloseHandle(event);
  return set ? 0 : 3;
}

// wait NAME: opens the event and waits for it; 0 when signalled.
LMN45_CHILD_VERB(wait) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, Wide(args.at(0)).c_str());
  if (!event) return 2;
  DWORD result = WaitForSingleObject(event, kChildTimeout);
  CloseHandle(event);
  return result == WAIT_OBJECT_0 ? 0 : 3;
}

// hold-semaphore NAME READY: creates the semaphore (1 of 1), takes its unit, sets READY and
// stays until killed.
LMN45_CHILD_VERB(hold_semaphore) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, Wide(args.at(0)).c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(args.at(1)).c_str());
  if (!semaphore || !ready || WaitForSingleObject(semaphore, 0) != WAIT_OBJECT_0) return 2;
  SetEvent(ready);
  for (;;) pause();
}

// take KIND NAME READY: opens the semaphore or event (KIND), takes what a wait on it takes,
// sets READY and stays until killed.
LMN45_CHILD_VERB(take) {
  const std::wstring name = Wide(args.at(1));
  HANDLE object = args.at(0) == "semaphore" ? OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str())
                                            : OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(args.at(2)).c_str());
  if (!object || !ready || WaitForSingleObject(object, kChildTimeout) != WAIT_OBJECT_0) return 2;
  SetEvent(ready);
  for (;;) pause();
}

// hold-mutex NAME READY: creates and owns the mutex, sets READY, stays until killed.
LMN45_CHILD_VERB(hold_mutex) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(args.at(0)).c_str());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(args.at(1)).c_str());
  if (!mutex || !ready) return 2;
  SetEvent(ready);
  for (;;) pause();
}

class CrossProcess : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(CrossProcess, ChildJoinsTheParentsObjectAndIgnoresItsInitialState) {
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, L"Global\\Shared"));
  Child child({"create_event", "Global\\Shared", "0", "1"});
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Output(), std::to_string(ERROR_ALREADY_EXISTS) + " " + std::to_string(WAIT_TIMEOUT));
  Child sessionChild({"create_event", "Local\\Shared", "0", "1"});
  ASSERT_EQ(sessionChild.Wait(), 0);
  EXPECT_EQ(sessionChild.Output(), std::to_string(ERROR_SUCCESS) + " " + std::to_string(WAIT_OBJECT_0))
      << "the session namespace has no such object";
}

TEST_F(CrossProcess, SignalsCrossInBothDirections) {
  HandleGuard toParent(CreateEventW(nullptr, FALSE, FALSE, L"Global\\ToParent"));
  HandleGuard toChild(CreateEventW(nullptr, FALSE, FALSE, L"Global\\ToChild"));
  Child waiter({"wait", "Global\\ToChild"});
  Child signaller({"signal", "Global\\ToParent"});
  EXPECT_EQ(WaitForSingleObject(toParent, kChildTimeout), WAIT_OBJECT_0);
  EXPECT_EQ(signaller.Wait(), 0);
  ASSERT_TRUE(SetEvent(toChild));
  EXPECT_EQ(waiter.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(toChild, 0), WAIT_TIMEOUT) << "the child took the auto-reset signal";
}

// A wait on objects of this process and shared ones together wakes for a child's signal.
TEST_F(CrossProcess, ChildsSignalEndsAWaitOnLocalAndSharedObjects) {
  HandleGuard local(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HandleGuard otherShared(CreateEventW(nullptr, FALSE, FALSE, L"Global\\Other"));
  HandleGuard shared(CreateEventW(nullptr, FALSE, FALSE, L"Global\\FromChild"));
  HANDLE set[3] = {local, otherShared, shared};
  Child signaller({"signal", "Global\\FromChild"});
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, kChildTimeout), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(signaller.Wait(), 0);
}

TEST_F(CrossProcess, ObjectOfAChildThatEndedIsGone) {
  Child child({"create_event", "Global\\Ended", "1", "1"});
  ASSERT_EQ(child.Wait(), 0);
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Ended"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A child takes the only unit of a semaphore and is killed. When the parent holds a handle
// through the crash the object lives on and the dead holder's unit is given back; when nobody
// does, the next create makes a fresh object with its initial count.
TEST_F(CrossProcess, SemaphoreOfAKilledHolder) {
  for (bool parentHolds : {true, false}) {
    HandleGuard ready(CreateEventW(nullptr, FALSE, FALSE, L"Global\\Ready"));
    Child holder({"hold_semaphore", "Global\\Device", "Global\\Ready"});
    ASSERT_EQ(WaitForSingleObject(ready, kChildTimeout), WAIT_OBJECT_0);
    HANDLE opened = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, L"Global\\Device");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT) << "the child holds the unit";
    if (!parentHolds) CloseHandle(opened);
    holder.Kill();
    HandleGuard created(CreateSemaphoreW(nullptr, 1, 1, L"Global\\Device"));
    ASSERT_NE(created.get(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(parentHolds ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_OBJECT_0)
        << (parentHolds ? "the dead holder's unit came back" : "a fresh object with its initial count");
    EXPECT_EQ(WaitForSingleObject(created, 0), WAIT_TIMEOUT) << "one unit, and only one";
    if (parentHolds) CloseHandle(opened);
  }
}

// What a killed child took: a lock's take (a semaphore made with its units free, an auto-reset
// event made signalled) comes back to a wait on it in another process; a signal
// (a semaphore's unit or an auto-reset event's signal that this process gave) is consumed for
// good, as with a living taker.
TEST_F(CrossProcess, WhatAKilledChildTookComesBackOnlyToALock) {
  struct Case {
    const char* kind;
    bool lock;
  };
  const Case cases[] = {{"semaphore", true}, {"event", true}, {"semaphore", false}, {"event", false}};
  int index = 0;
  for (const Case& c : cases) {
    const bool semaphore = std::string(c.kind) == "semaphore";
    const std::string name = std::string("Global\\Taken") + std::to_string(index++);
    SCOPED_TRACE(name + (c.lock ? " lock" : " signal"));
    HandleGuard ready(CreateEventW(nullptr, FALSE, FALSE, L"Global\\TakenReady"));
    HandleGuard object(semaphore ? CreateSemaphoreW(nullptr, c.lock ? 1 : 0, 1, Wide(name).c_str())
                                 : CreateEventW(nullptr, FALSE, c.lock ? TRUE : FALSE, Wide(name).c_str()));
    ASSERT_NE(object.get(), nullptr);
    if (!c.lock) {
      ASSERT_TRUE(semaphore ? ReleaseSemaphore(object, 1, nullptr) : SetEvent(object));
    }
    Child taker({"take", c.kind, name, "Global\\TakenReady"});
    ASSERT_EQ(WaitForSingleObject(ready, kChildTimeout), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(object, 0), WAIT_TIMEOUT) << "the living child holds it";
    if (c.lock) {
      DWORD result = WAIT_FAILED;
      std::thread waiter([&] { result = WaitForSingleObject(object, kChildTimeout); });
      taker.Kill();
      waiter.join();
      EXPECT_EQ(result, WAIT_OBJECT_0);
    } else {
      taker.Kill();
    }
    EXPECT_EQ(WaitForSingleObject(object, 0), WAIT_TIMEOUT);
  }
}

// Another process writes the id of a holder of a shared event (a child that holds it and
// sleeps) into the lock word of the event's file: a wait ends by its own time-out, a change
// waits a second at most and takes the lock over, and from then on waits see the event again.
TEST_F(CrossProcess, AWrittenLockWordHoldsAWaitNoLongerThanItsTimeOut) {
  HandleGuard ready(CreateEventW(nullptr, FALSE, FALSE, L"Global\\WrittenReady"));
  HandleGuard event(CreateEventW(nullptr, TRUE, TRUE, L"Global\\Written"));
  ASSERT_NE(event.get(), nullptr);
  Child holder({"take", "event", "Global\\Written", "Global\\WrittenReady"});
  ASSERT_EQ(WaitForSingleObject(ready, kChildTimeout), WAIT_OBJECT_0);
  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(m_root.GlobalObjects()))
    if (entry.path().filename().string().ends_with("Written")) file = entry.path().string();
  ASSERT_FALSE(file.empty());
  struct stat info{};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The child's id, from its shared lock on the file.
  long child = 0;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    char kind[16] = {};
    long pid = 0;
    unsigned long node = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %*x:%*x:%lu", kind, &pid, &node) == 3 &&
        std::string(kind) == "FLOCK" && node == info.st_ino && pid != getpid())
      child = pid;
  }
  ASSERT_GT(child, 0);
  const int fd = open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const uint32_t owner = static_cast<uint32_t>(child);
  ASSERT_EQ(pwrite(fd, &owner, sizeof owner, 64), static_cast<ssize_t>(sizeof owner));
  close(fd);
  EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT) << "the written owner is believed for a while";
  EXPECT_TRUE(ResetEvent(event)) << "a change takes the lock over";
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST_F(CrossProcess, MutexOfAKilledOwnerIsAbandoned) {
  HandleGuard ready(CreateEventW(nullptr, FALSE, FALSE, L"Global\\MutexReady"));
  Child owner({"hold_mutex", "Global\\Owned", "Global\\MutexReady"});
  ASSERT_EQ(WaitForSingleObject(ready, kChildTimeout), WAIT_OBJECT_0);
  HandleGuard mutex(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Owned"));
  ASSERT_NE(mutex.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  owner.Kill();
  EXPECT_EQ(WaitForSingleObject(mutex, kChildTimeout), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

}  // namespace
