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
  QEventLoop loop;
  std::atomic<bool> finished{false};
  DWORD waited = WAIT_FAILED;
  std::thread helper([&] {
    waited = WaitForSingleObject(handle, timeout);
    finished.store(true);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // The loop may also be ended from outside (QCoreApplication::exit ends every loop of the
  // thread); the wait goes on until the helper has its answer.
  while (!finished.load()) loop.exec(QEventLoop::AllEvents);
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
