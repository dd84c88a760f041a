// Thread message queues, dispatch, the message-aware wait and the descriptors it watches.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/sync/Waitable.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

using lmn45::testing::HandleGuard;

// Empties the calling thread's queue (each test starts clean on the test thread).
void Drain() {
  MSG msg;
  // An unfiltered peek also takes a pending WM_QUIT, so a quit left by one test cannot end a
  // message loop in the next.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Removes the messages without dispatching them, so a test can compare the order in which they
// came out.
std::vector<UINT> TakeAll() {
  std::vector<UINT> taken;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) taken.push_back(msg.message);
  return taken;
}

class Messages : public ::testing::Test {
 protected:
  // Besides emptying the queue, the first peek makes it. Without a queue the tests' posts to
  // m_self would fail with ERROR_INVALID_THREAD_ID, as PostingNeedsAThreadWithAQueue shows.
  void SetUp() override { Drain(); }
  void TearDown() override { Drain(); }
  DWORD m_self = GetCurrentThreadId();
};

TEST_F(Messages, ComeOutInPostOrderAndQuitLast) {
  PostQuitMessage(7);
  // Each message carries ten times its own number and a negative lParam, so the peek below shows
  // that the parameters stay with their message and the sign is kept.
  for (UINT m : {WM_USER + 1, WM_USER + 2, WM_USER + 3}) ASSERT_TRUE(PostThreadMessageW(m_self, m, m * 10, -1));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  EXPECT_EQ(msg.wParam, (WM_USER + 1u) * 10);
  EXPECT_EQ(msg.lParam, -1);
  EXPECT_EQ(TakeAll(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT}))
      << "no-remove left the first in place; WM_QUIT waits for the rest";
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, RangeFilterTakesOnlyMatchingMessages) {
  for (UINT m : {WM_USER + 1, WM_APP + 1, WM_USER + 2}) ASSERT_TRUE(PostThreadMessageW(m_self, m, 0, 0));
  PostQuitMessage(0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 1u);
  // WM_USER + 1, WM_USER + 2 and the quit are still pending here, yet none of them lies in the
  // range, so the filtered peek answers false.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2u) << "skips the earlier non-matching one";
  EXPECT_EQ(TakeAll(), (std::vector<UINT>{WM_USER + 1, WM_QUIT}));
}

TEST_F(Messages, GetMessageAnswersFalseOnQuitWithTheExitCode) {
  std::thread poster([self = m_self] {
    PostThreadMessageW(self, WM_USER, 1, 0);
    // The quit is posted as a message because PostQuitMessage would act on the poster's own queue.
    // GetMessageW must answer false for it all the same, with the exit code 5 in wParam.
    PostThreadMessageW(self, WM_QUIT, 5, 0);
  });
  MSG msg{};
  EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 5u);
  poster.join();
}

// Moves in steps that the test drives with events, so that a post can be tried before the queue
// exists, while it exists and after the thread has ended.
DWORD QueueOwnerProc(LPVOID parameter) {
  auto* events = static_cast<HANDLE*>(parameter);  // [0] make the queue, [1] queue made, [2] end
  WaitForSingleObject(events[0], INFINITE);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(events[1]);
  WaitForSingleObject(events[2], INFINITE);
  return 0;
}

TEST_F(Messages, PostingNeedsAThreadWithAQueue) {
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD id = 0;
  HandleGuard thread(CreateThread(nullptr, 0, QueueOwnerProc, events, 0, &id));
  // Cleared so that the error checked below can come from the failed post and not from an earlier
  // call.
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0)) << "no message call yet: no queue";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  SetEvent(events[0]);
  // The next post must not race with the thread's first peek; this event is set only after that
  // peek has made the queue.
  ASSERT_EQ(WaitForSingleObject(events[1], INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0));
  SetEvent(events[2]);
  // RunThread releases the queue before it marks the thread object ended, so once this wait
  // returns the post below is sure to find no queue.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0)) << "the queue ends with its thread";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  for (HANDLE event : events) CloseHandle(event);
}

TEST_F(Messages, MsgWaitSeesMessagesQueuedBeforeTheCallAndObjectsWin) {
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE handles[1] = {event};
  ASSERT_TRUE(PostThreadMessageW(m_self, WM_USER, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // seen, still queued
  // The message index follows the handles: with one handle it is WAIT_OBJECT_0 + 1, with none, as
  // in the next call, WAIT_OBJECT_0. A message that a peek has already seen still counts here,
  // whereas on Windows this call waits for new input.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_KEY), WAIT_TIMEOUT)
      << "a mask without posted messages does not wake for them";
  ASSERT_TRUE(SetEvent(event));
  // The message is still queued and the event is now set as well, so both could end the wait; the
  // object's index 0 is the answer.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  Drain();
  ResetEvent(event);
  // The queue is drained and the event is reset, so neither source is left to end the wait.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
}

TEST_F(Messages, MsgWaitWakesForAPostFromAnotherThread) {
  HandleGuard never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE handles[1] = {never};
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the poster runs
  std::thread poster([self = m_self] { PostThreadMessageW(self, WM_USER + 9, 0, 0); });
  // The post may land before the wait sleeps or while it does; both must give the same answer. The
  // event is not set by anyone, so a lost wake-up would show as a hang.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  EXPECT_EQ(TakeAll(), std::vector<UINT>{WM_USER + 9});
}

TEST_F(Messages, MsgWaitTimesOutOnTheTestClock) {
  lmn45::platform::clock::ManualClock clock;
  ULONGLONG before = clock.Now();
  // With no handles and an empty queue, only the time-out can end this wait, and the manual clock
  // must then have moved by exactly 2000.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 2000, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(clock.Now() - before, 2000u);
}

TEST_F(Messages, PostedCallRunsOnTheDispatchingThreadAndHandlerGetsTheRest) {
  std::vector<UINT> handled;
  lmn45::platform::SetThreadMessageHandler([&](const MSG& msg) -> LRESULT {
    handled.push_back(msg.message);
    return 11;
  });
  DWORD ranOn = 0;
  // Joined at once, so both messages are queued before the checks below, and the zero in ranOn
  // shows that posting alone does not run the call.
  std::thread([&, self = m_self] {
    EXPECT_TRUE(lmn45::platform::PostThreadCall(self, [&] { ranOn = GetCurrentThreadId(); }));
    EXPECT_TRUE(PostThreadMessageW(self, WM_USER + 4, 0, 0));
  }).join();
  EXPECT_EQ(ranOn, 0u) << "nothing runs before it is dispatched";
  MSG msg;
  std::vector<LRESULT> results;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    // The posted call answers 0 and does not reach the handler; WM_USER + 4 goes to the handler
    // and brings back its 11. Hence the results 0 and 11, in post order.
    results.push_back(DispatchMessageW(&msg));
  }
  EXPECT_EQ(ranOn, m_self);
  EXPECT_EQ(handled, std::vector<UINT>{WM_USER + 4});
  EXPECT_EQ(results, (std::vector<LRESULT>{0, 11}));
  // The handler refers to this test's local vector, so it is taken off before the vector goes out
  // of scope.
  lmn45::platform::SetThreadMessageHandler(nullptr);
}

// ---- descriptors watched by a thread's message waits ----

// A connected pair of sockets; the test's thread watches the first, others write the second.
class ThreadInputs : public Messages {
 protected:
  void SetUp() override {
    Messages::SetUp();
    // SOCK_SEQPACKET keeps record boundaries: two sends stay two records, and one recv takes just
    // one of them. The tests that count calls against records depend on this.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_ends), 0);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  void TearDown() override {
    // The input is removed before its descriptor is closed, so that no later wait watches a closed
    // number or one that has been given to another file. This runs also after tests that removed
    // the input themselves.
    lmn45::platform::RemoveThreadInput(m_ends[0]);
    close(m_ends[0]);
    close(m_ends[1]);
    Messages::TearDown();
  }

  // Watches the first socket: each call reads one record, noting it and the thread it ran on.
  void Watch() {
    ASSERT_TRUE(lmn45::platform::AddThreadInput(
        m_self, m_ends[0],
        [this] {
          char record[64];
          // MSG_DONTWAIT keeps a call that finds no record from blocking the test thread; such a
          // call is noted as "<end>", just like a closed peer, and so shows up in the comparisons.
          ssize_t n = recv(m_ends[0], record, sizeof record, MSG_DONTWAIT);
          read.push_back(n > 0 ? std::string(record, static_cast<size_t>(n)) : std::string("<end>"));
          readOn.push_back(GetCurrentThreadId());
        },
        [] {}));
  }
  void Send(const char* text) { ASSERT_EQ(send(m_ends[1], text, strlen(text), 0), static_cast<ssize_t>(strlen(text))); }

  // Queued calls of inputs (left in the queue).
  size_t QueuedCalls() {
    // The whole queue is taken out before anything is posted back; posting back inside the peek
    // loop would feed that loop without end.
    std::vector<MSG> all;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) all.push_back(msg);
    size_t calls = 0;
    for (const MSG& m : all) calls += m.message == lmn45::platform::WM_LMN45_CALL;
    for (const MSG& m : all) {
      if (m.message == lmn45::platform::WM_LMN45_CALL) {
        // Input calls are not posted back: they move to m_taken until DispatchTaken runs them, so
        // a second count does not include them. Other messages return to the queue in their old
        // order.
        m_taken.push_back(m);
      } else {
        PostThreadMessageW(m_self, m.message, m.wParam, m.lParam);
      }
    }
    return calls;
  }
  void DispatchTaken() {
    // Dispatching is what runs an input's callback, here on the test thread; counting the calls
    // before this reads nothing from the socket.
    for (const MSG& m : m_taken) DispatchMessageW(&m);
    m_taken.clear();
  }

  int m_ends[2] = {-1, -1};
  std::vector<std::string> read;
  std::vector<DWORD> readOn;
  std::vector<MSG> m_taken;
};

TEST_F(ThreadInputs, ARequestIsReadOnTheWaitingThreadWhenItArrives) {
  HandleGuard never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE handles[1] = {never};
  Watch();
  std::thread writer([this] { Send("first"); });
  // The 20 second bound turns a socket that is not watched into a failed check instead of a hang.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 20000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  writer.join();
  EXPECT_TRUE(read.empty()) << "nothing is read before the call is dispatched";
  ASSERT_EQ(QueuedCalls(), 1u);
  DispatchTaken();
  EXPECT_EQ(read, std::vector<std::string>{"first"});
  EXPECT_EQ(readOn, std::vector<DWORD>{m_self});
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT) << "all was read";
}

TEST_F(ThreadInputs, AReadableDescriptorIsPostedOnceUntilItsCallStarts) {
  Watch();
  Send("one");
  Send("two");
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0) << "even without sleeping";
  // The first wait has already queued a call for the socket. This one is ended by that queued call
  // and must not add another, though both records are still unread.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(QueuedCalls(), 1u) << "two records, one call queued";
  DispatchTaken();
  EXPECT_EQ(read, std::vector<std::string>{"one"});
  // What is left is posted again by the next wait, also by GetMessageW's.
  MSG msg;
  // The dispatched call read "one" and left "two" in the socket with no call queued. GetMessageW
  // would block for good here if its own wait did not watch the socket.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  DispatchMessageW(&msg);
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ThreadInputs, OnlyWaitsThatTakePostedMessagesWatchAndARemovedInputIsNotWatched) {
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE handles[1] = {event};
  Watch();
  Send("kept");
  // QS_KEY does not cover posted messages, and an input's call arrives as one, so this wait must
  // leave the readable socket alone.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_KEY), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a plain wait takes no input";
  // The record is still in the socket, so the zero also shows that the peeks inside QueuedCalls do
  // not queue a call for it.
  EXPECT_EQ(QueuedCalls(), 0u);
  lmn45::platform::RemoveThreadInput(m_ends[0]);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, handles, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(QueuedCalls(), 0u);
  EXPECT_TRUE(read.empty());
}

// While a wait watches descriptors it sleeps in poll: a signal of the objects it waits for, made
// in this process or in another, still ends it.
TEST_F(ThreadInputs, ObjectsEndAWaitThatWatchesDescriptors) {
  lmn45::testing::TempRoot root;
  HandleGuard local(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The name lets the child process below open the same event; the unnamed one covers a signal
  // made within this process.
  HandleGuard named(CreateEventW(nullptr, TRUE, FALSE, L"Global\\ThreadInputsTest"));
  ASSERT_NE(named.get(), nullptr);
  Watch();
  HANDLE first[1] = {local};
  std::thread setter([&local] {
    // Gives the test thread time to fall asleep first, so that the signal has to wake it. Should
    // it be late, the wait still answers the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(local);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, first, FALSE, 20000, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();
  HANDLE second[1] = {named};
  pid_t child = fork();
  if (child == 0) {
    usleep(20000);
    HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\ThreadInputsTest");
    // _exit ends the child without running the exit handlers and static destructors it inherited
    // from the test process. Status 0 means that the event was both opened and set.
    _exit(opened && SetEvent(opened) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, second, FALSE, 20000, QS_ALLINPUT), WAIT_OBJECT_0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

// How the waits that sleep on the object count now (the low half: on its futex; the high half:
// in poll), once the thread is asleep and the count has held still a while; 0 after a bound that
// only a broken wait reaches.
uint32_t SleepersOnceAsleep(HANDLE handle, pid_t thread) {
  auto object = lmn45::platform::LookupHandle(handle);
  auto sleepers = [&] { return __atomic_load_n(object->AsWaitable()->WakeWords().sleepers, __ATOMIC_SEQ_CST); };
  auto asleep = [&] {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in the stat line stands in parentheses and may itself hold spaces or a ')',
    // so the last ')' is looked for. In "42 (a b) S 1" the state letter is two places after it.
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
  };
  uint32_t seen = 0;
  int still = 0;
  for (int i = 0; i < 20000 && still < 20; ++i) {
    const uint32_t now = sleepers();
    // Needs 20 looks in a row with the same non-zero count and the thread asleep; anything else
    // starts again from 0. With a steady count of 1, the first look only records it (seen was 0)
    // and the next twenty bring still to 20.
    still = now != 0 && now == seen && asleep() ? still + 1 : 0;
    seen = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return still >= 20 ? seen : 0;
}

// A wait inside an input's call (a request that waits for its device, whose completions come
// far more often than requests) sleeps on the futexes of its objects and its queue while the
// process's watcher looks at the inputs: a request that arrives meanwhile still ends it and is
// read on this thread, and a signal of its objects ends it as well.
TEST_F(ThreadInputs, AWaitInsideAnInputsCallSleepsOnItsFutexesAndStillTakesTheNextRequest) {
  HandleGuard device(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<DWORD> nested;
  uint32_t sleptAs = 0;
  // This callback makes the nested waits itself, so everything up to its last join happens inside
  // the dispatch of the first record's call.
  ASSERT_TRUE(lmn45::platform::AddThreadInput(
      m_self, m_ends[0],
      [&] {
        char record[64];
        const ssize_t n = recv(m_ends[0], record, sizeof record, MSG_DONTWAIT);
        if (n <= 0) return;
        read.emplace_back(record, static_cast<size_t>(n));
        readOn.push_back(GetCurrentThreadId());
        // The second record's call is dispatched by the peek loop further down while the first
        // call is still on the stack. It notes its record and returns here, or it would start
        // waits of its own.
        if (read.size() != 1) return;
        HANDLE handles[1] = {device};
        const pid_t waiting = gettid();
        std::thread client([&] {
          // The second record is sent only once the wait is asleep, so it has to wake a sleeping
          // wait and cannot be found by a look at the socket before sleeping.
          sleptAs = SleepersOnceAsleep(device, waiting);
          Send("second");
        });
        nested.push_back(MsgWaitForMultipleObjects(1, handles, FALSE, 20000, QS_ALLINPUT));
        // The join orders the client's write to sleptAs before the test reads it, and it must come
        // before the std::thread is destroyed.
        client.join();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::thread completion([&] {
          // Called just for its delay: the count is ignored, and the event is set once the second
          // wait is asleep.
          SleepersOnceAsleep(device, waiting);
          SetEvent(device);
        });
        // The queue has been emptied by the loop above and no third record is sent, so the device
        // event ends this wait with index 0, where the request gave index 1.
        nested.push_back(MsgWaitForMultipleObjects(1, handles, FALSE, 20000, QS_ALLINPUT));
        completion.join();
      },
      [] {}));
  Send("first");
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  DispatchMessageW(&msg);
  EXPECT_EQ(read, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(readOn, (std::vector<DWORD>{m_self, m_self}));
  EXPECT_EQ(nested, (std::vector<DWORD>{WAIT_OBJECT_0 + 1, WAIT_OBJECT_0}));
  // The low half of the count is 1 and the high half 0. A single sleeper in poll would read as
  // 65536 instead.
  EXPECT_EQ(sleptAs, 1u) << "one wait on the device's futex, none in poll";
}

TEST_F(ThreadInputs, AThreadsInputsAreDroppedWithItsQueue) {
  std::atomic<DWORD> droppedOn{0};
  DWORD threadId = 0;
  std::atomic<bool> added{false}, release{false};
  std::thread owner([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // Stored before added is set, and read by the test after the join, so the plain variable needs
    // no atomic.
    threadId = GetCurrentThreadId();
    // The input's own callback is empty, as nothing is sent in this test; the last argument is the
    // one under test, called when the input is dropped.
    added = lmn45::platform::AddThreadInput(threadId, m_ends[0], [] {}, [&] { droppedOn = GetCurrentThreadId(); });
    while (!release) std::this_thread::yield();
  });  // the thread's end drops its queue
  while (!added) std::this_thread::yield();
  // Held back until the input is known to be added, so that the thread's end finds an input to
  // drop.
  release = true;
  owner.join();
  // The drop callback runs on the ending thread itself, so after the join its answer is settled
  // and must be that thread's id.
  EXPECT_EQ(droppedOn.load(), threadId) << "told on the ending thread";
  SetLastError(0);
  // The id has no queue any more, so adding an input is refused with the same error as posting a
  // message to an ended thread.
  EXPECT_FALSE(lmn45::platform::AddThreadInput(threadId, m_ends[0], [] {}, [] {}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

}  // namespace
