#include "platform/thread/qt/QtPumpingWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <thread>

#include "platform/sync/Sync.h"
#include "platform/thread/PumpingWait.h"

namespace lmn45::platform::qt {
namespace {

bool QtWait(HANDLE handle, DWORD timeout, DWORD* result) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() != application->thread()) return false;
  if (timeout == 0 || WaitForSingleObject(handle, 0) != WAIT_TIMEOUT) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    *result = WaitForSingleObject(handle, 0);
    return true;
  }
  // The helper wakes the GUI thread's event dispatcher with an empty call once it has the
  // answer. The events run by processEvents rather than a nested event loop: an application
  // that is ending (QCoreApplication::exit) refuses to run new loops, but its events still run.
  QObject waker;
  std::atomic<bool> finished{false};
  DWORD waited = WAIT_FAILED;
  std::thread helper([&] {
    waited = WaitForSingleObject(handle, timeout);
    finished.store(true);
    QMetaObject::invokeMethod(&waker, [] {}, Qt::QueuedConnection);
  });
  while (!finished.load()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  helper.join();
  *result = waited;
  return true;
}

struct Installer {
  Installer() { SetPumpingWaitHook(&QtWait); }
  ~Installer() {
    if (GetPumpingWaitHook() == &QtWait) SetPumpingWaitHook(nullptr);
  }
};

Installer g_installer;

}  // namespace

void InstallQtPumpingWait() {
  if (GetPumpingWaitHook() != &QtWait) SetPumpingWaitHook(&QtWait);
}

}  // namespace lmn45::platform::qt
