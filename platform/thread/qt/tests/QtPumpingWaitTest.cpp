// The message-pumping wait on a Qt GUI thread: Qt's timers and posted events run while it
// waits, its time-out follows the platform clock, a loop ended from outside does not end the
// wait, and other threads keep the plain pumping wait.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <thread>

#include "common/utils/WinUtils.h"
#include "platform/clock/Clock.h"
#include "platform/sync/Sync.h"
#include "platform/thread/PumpingWait.h"
#include "platform/thread/qt/QtPumpingWait.h"

namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "platform_qtwait_test";
  static char* argv[] = {name, nullptr};
  // Held by pointer and not deleted, so no application destructor runs during static teardown.
  // QCoreApplication keeps references to argc and argv, which is why they are static too.
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  lmn45::platform::qt::InstallQtPumpingWait();
  return *application;
}

class QtWait : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(m_event, nullptr);
  }
  void TearDown() override { CloseHandle(m_event); }
  HANDLE m_event = nullptr;
};

TEST_F(QtWait, QtTimersRunWhileItWaitsAndTheirSignalEndsIt) {
  int ticks = 0;
  QTimer timer;
  timer.setInterval(1);
  // Ticks 1 and 2 return early; tick 3 stops the timer before it sets the event, so the count
  // stays at 3 even if more events run before the wait returns.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks < 3) return;
    timer.stop();
    SetEvent(m_event);
  });
  timer.start();
  EXPECT_EQ(WaitWithMessagePump(m_event, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtWait, ASignalledHandleAnswersAtOnceAndRunsWhatIsPosted) {
  bool ran = false;
  // The event is set before the wait, so QtWait takes its early path; the one processEvents pass
  // there has to run this call.
  QTimer::singleShot(0, [&] { ran = true; });
  SetEvent(m_event);
  EXPECT_EQ(WaitWithMessagePump(m_event, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  ResetEvent(m_event);
  EXPECT_EQ(WaitWithMessagePump(m_event, 0), WAIT_TIMEOUT);
}

TEST_F(QtWait, TheTimeOutFollowsThePlatformClock) {
  lmn45::platform::clock::ManualClock clock;
  ULONGLONG start = clock.Now();
  EXPECT_EQ(WaitWithMessagePump(m_event, 300000), WAIT_TIMEOUT);
  EXPECT_GE(clock.Now() - start, 300000u);
}

TEST_F(QtWait, AnApplicationExitDoesNotEndTheWait) {
  // Both timers fire from inside the wait: the exit first, the event about 20 ms later. If the
  // exit stopped event processing, the second would not fire and the infinite wait would hang.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QTimer::singleShot(20, [this] { SetEvent(m_event); });
  EXPECT_EQ(WaitWithMessagePump(m_event, INFINITE), WAIT_OBJECT_0);
}

TEST_F(QtWait, OtherThreadsKeepThePlainWait) {
  DWORD result = WAIT_FAILED;
  bool hookTookIt = true;
  std::thread other([&] {
    DWORD ignored = 0;
    // The hook is asked directly first: off the application's thread it must decline.
    hookTookIt = lmn45::platform::GetPumpingWaitHook()(m_event, 0, &ignored);
    SetEvent(m_event);
    result = WaitWithMessagePump(m_event, 1000);
  });
  other.join();
  EXPECT_FALSE(hookTookIt);
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

}  // namespace
