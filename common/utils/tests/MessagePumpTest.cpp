// The message-pumping wait: zero and infinite time-outs, and a finite one under a flood of
// messages.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "common/utils/WinUtils.h"
#include "platform/base/Handle.h"
#include "platform/clock/Clock.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"
#include "platform/testing/TempRoot.h"

namespace {

class MessagePumpTest : public ::testing::Test {
 protected:
  MessagePumpTest() {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue
    lmn45::platform::SetThreadMessageHandler([this](const MSG& msg) -> LRESULT {
      if (msg.message == WM_USER) ++dispatched;
      if (signalAfter != 0 && dispatched == signalAfter) SetEvent(event);
      return 0;
    });
  }
  ~MessagePumpTest() override {
    lmn45::platform::SetThreadMessageHandler(nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    CloseHandle(event);
  }

  lmn45::testing::TempRoot root;
  HANDLE event = nullptr;
  int dispatched = 0;
  int signalAfter = 0;
};

TEST_F(MessagePumpTest, ZeroTimeOutDispatchesWhatIsQueuedAndReturnsAtOnce) {
  struct Case {
    bool signalled;
    int queued;
    DWORD result;
  };
  const Case cases[] = {
      {false, 0, WAIT_TIMEOUT},
      {false, 3, WAIT_TIMEOUT},
      {true, 0, WAIT_OBJECT_0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    dispatched = 0;
    c.signalled ? SetEvent(event) : ResetEvent(event);
    for (int i = 0; i < c.queued; ++i) ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, i, 0));
    EXPECT_EQ(WaitWithMessagePump(event, 0), c.result);
    EXPECT_EQ(dispatched, c.queued);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  }
}

TEST_F(MessagePumpTest, InfiniteWaitDispatchesUntilTheHandleIsSignalled) {
  // The handler signals the event at the 50th message, which another thread posts.
  signalAfter = 50;
  const DWORD waiter = GetCurrentThreadId();
  std::thread poster([waiter] {
    for (int i = 0; i < 50; ++i) PostThreadMessageW(waiter, WM_USER, i, 0);
  });
  EXPECT_EQ(WaitWithMessagePump(event, INFINITE), WAIT_OBJECT_0);
  poster.join();
  EXPECT_EQ(dispatched, 50);
}

TEST_F(MessagePumpTest, InfiniteWaitSeesItsHandleWhileMessagesKeepArriving) {
  // Another thread posts without pause; the handler signals the event at the 1000th message.
  // The wait looks at its handle between turns of dispatching, so it returns within one turn
  // (256 messages) of the signal instead of draining a queue that never empties.
  signalAfter = 1000;
  const DWORD waiter = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < 200000 && !done.load(); ++i) PostThreadMessageW(waiter, WM_USER, 0, 0);
  });
  EXPECT_EQ(WaitWithMessagePump(event, INFINITE), WAIT_OBJECT_0);
  done = true;
  poster.join();
  EXPECT_GE(dispatched, 1000);
  EXPECT_LT(dispatched, 1000 + 256);
}

TEST_F(MessagePumpTest, InvalidHandleFails) {
  EXPECT_EQ(WaitWithMessagePump(reinterpret_cast<HANDLE>(uintptr_t{0x7777}), 100), WAIT_FAILED);
}

TEST_F(MessagePumpTest, FiniteWaitEndsWhileMessagesKeepArriving) {
  // Under the test clock another thread posts a message for every 10 ms it moves the clock
  // on, so the wait always wakes for messages and never for its time-out. A wait that did not
  // honour its time-out would run until the poster gives up and signals the event.
  lmn45::platform::clock::ManualClock clock;
  const DWORD waiter = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::atomic<bool> posted{false};
  HANDLE handle = event;
  std::thread poster([&] {
    for (int i = 0; i < 200000 && !done.load(); ++i) {
      clock.Advance(10);
      PostThreadMessageW(waiter, WM_USER, 0, 0);
      posted = true;
      std::this_thread::yield();
    }
    if (!done.load()) SetEvent(handle);
  });
  // The wait starts once the first message is queued: on a loaded machine the poster may start
  // late, and an idle wait under the test clock ends at once by its time-out.
  while (!posted.load()) std::this_thread::yield();
  const ULONGLONG start = GetTickCount64();
  DWORD result = WaitWithMessagePump(event, 1000);
  const ULONGLONG elapsed = GetTickCount64() - start;
  done = true;
  poster.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  EXPECT_GE(elapsed, 1000u);
  EXPECT_GT(dispatched, 0);
}

}  // namespace
