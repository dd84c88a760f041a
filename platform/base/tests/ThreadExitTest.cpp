#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/ThreadExit.h"

namespace {

using lmn45::platform::AtThreadExit;
using lmn45::platform::ThreadOwn;

std::vector<std::string> g_threadEnds;  // what ran at the ends of the threads, in order

void NoteEnd(void* what) { g_threadEnds.push_back(static_cast<const char*>(what)); }

// A registration made while the thread's registrations run.
void NoteEndAndRegister(void* what) {
  NoteEnd(what);
  AtThreadExit(&NoteEnd, const_cast<char*>("registered at the end"));
}

TEST(ThreadExit, RegistrationsRunAtTheThreadsEndLastFirstAlsoThoseMadeMeanwhile) {
  g_threadEnds.clear();
  std::thread([] {
    AtThreadExit(&NoteEndAndRegister, const_cast<char*>("first"));
    AtThreadExit(&NoteEnd, const_cast<char*>("second"));
    g_threadEnds.push_back("routine ends");
  }).join();
  EXPECT_EQ(g_threadEnds, (std::vector<std::string>{"routine ends", "second", "first", "registered at the end"}));
}

// Counts the objects alive; its destructor uses the thread's object of its kind once more.
struct OwnedByThread {
  static inline int alive = 0;
  static inline int made = 0;
  bool reuses = false;
  OwnedByThread() { ++alive, ++made; }
  ~OwnedByThread() {
    --alive;
    if (reuses) ThreadOwn<OwnedByThread>();  // a fresh one, destroyed in turn
  }
};

TEST(ThreadExit, AThreadsOwnObjectIsMadeOnceAndDestroyedAtItsEnd) {
  OwnedByThread::alive = OwnedByThread::made = 0;
  OwnedByThread* seen[2] = {};
  std::thread([&] {
    seen[0] = &ThreadOwn<OwnedByThread>();
    seen[1] = &ThreadOwn<OwnedByThread>();
    ThreadOwn<OwnedByThread>().reuses = true;
  }).join();
  EXPECT_EQ(seen[0], seen[1]) << "made again in the same thread";
  EXPECT_EQ(OwnedByThread::made, 2) << "the destructor's use makes one fresh object";
  EXPECT_EQ(OwnedByThread::alive, 0) << "left after the thread's end";
  OwnedByThread* other = nullptr;
  std::thread([&] { other = &ThreadOwn<OwnedByThread>(); }).join();
  EXPECT_EQ(OwnedByThread::made, 3) << "another thread has its own";
  EXPECT_EQ(OwnedByThread::alive, 0);
  (void)other;
}

}  // namespace
