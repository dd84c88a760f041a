#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/sync/Sync.h"
#include "platform/system/ConsoleControl.h"
#include "platform/testing/ChildProcess.h"

namespace {

// What the handlers saw, in order, and whether the first one takes the events.
std::vector<std::string> g_seen;
bool g_firstTakes = true;
HANDLE g_called = nullptr;

BOOL First(DWORD type) {
  g_seen.push_back("first:" + std::to_string(type));
  SetEvent(g_called);
  return g_firstTakes;
}

BOOL Second(DWORD type) {
  g_seen.push_back("second:" + std::to_string(type));
  // Only the logoff: the service's console handler answers it as handled.
  return type == CTRL_LOGOFF_EVENT;
}

class ConsoleControlTest : public ::testing::Test {
 protected:
  ConsoleControlTest() {
    g_seen.clear();
    g_firstTakes = true;
    g_called = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(SetConsoleCtrlHandler(First, TRUE));
    EXPECT_TRUE(SetConsoleCtrlHandler(Second, TRUE));
  }
  ~ConsoleControlTest() override {
    SetConsoleCtrlHandler(Second, FALSE);
    SetConsoleCtrlHandler(First, FALSE);
    SetConsoleCtrlHandler(nullptr, FALSE);
    CloseHandle(g_called);
  }
};

TEST_F(ConsoleControlTest, RaisedEventsRunTheHandlersLastRegisteredFirst) {
  struct Case {
    DWORD type;
    bool firstTakes;
    bool handled;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {CTRL_LOGOFF_EVENT, true, true, {"second:5"}},
      {CTRL_SHUTDOWN_EVENT, true, true, {"second:6", "first:6"}},
      {CTRL_SHUTDOWN_EVENT, false, false, {"second:6", "first:6"}},
      {CTRL_C_EVENT, false, false, {"second:0", "first:0"}},
  };
  for (const Case& c : cases) {
    g_seen.clear();
    g_firstTakes = c.firstTakes;
    EXPECT_EQ(lmn45::system::RaiseConsoleControl(c.type), c.handled) << c.type;
    EXPECT_EQ(g_seen, c.seen) << c.type;
  }
  // Ignoring CTRL_C_EVENT runs no handler for it.
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  g_seen.clear();
  EXPECT_TRUE(lmn45::system::RaiseConsoleControl(CTRL_C_EVENT));
  EXPECT_TRUE(g_seen.empty());
  // Removing.
  ASSERT_TRUE(SetConsoleCtrlHandler(Second, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(Second, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  g_seen.clear();
  lmn45::system::RaiseConsoleControl(CTRL_LOGOFF_EVENT);
  EXPECT_EQ(g_seen, std::vector<std::string>{"first:5"});
  ASSERT_TRUE(SetConsoleCtrlHandler(Second, TRUE));
}

// The thread as its thread-local storage names it, asked anew each time.
[[gnu::noipa]] pthread_t ThisThread() { return pthread_self(); }

TEST_F(ConsoleControlTest, SignalsBecomeControlEvents) {
  struct Case {
    int signal;
    std::string seen;
  };
  const Case cases[] = {{SIGINT, "first:0"}, {SIGTERM, "first:2"}};
  const pthread_t self = ThisThread();
  for (const Case& c : cases) {
    g_seen.clear();
    ASSERT_EQ(kill(getpid(), c.signal), 0);
    ASSERT_EQ(WaitForSingleObject(g_called, 30000), WAIT_OBJECT_0) << "no handler ran for signal " << c.signal;
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back(), c.seen) << "taken by the first, the process lives on";
    // A signal handler that returned on this thread could have left it another thread's
    // thread-local storage (qemu-user does so for i386 programs).
    EXPECT_TRUE(pthread_equal(ThisThread(), self)) << "this thread is no longer itself after signal " << c.signal;
  }
}

BOOL Declines(DWORD type) {
  printf("declined %u;", type);
  fflush(stdout);
  return FALSE;
}

// A handler that takes nothing: the signal ends the process.
LMN45_CHILD_VERB(terminate_unhandled) {
  SetConsoleCtrlHandler(Declines, TRUE);
  kill(getpid(), SIGTERM);
  for (;;) pause();
}

TEST(ConsoleControlEndTest, AnEventNoHandlerTakesEndsTheProcess) {
  lmn45::testing::Child child({"terminate_unhandled"});
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  EXPECT_EQ(child.Output(), "declined 2;");
}

}  // namespace
