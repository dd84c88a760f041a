/*
 * Looks at the handle from a repeating Qt timer inside a nested event loop, with a single-shot
 * timer for the limit.
 */
#include "fwupdate/GuiWait.h"

#include <QEventLoop>
#include <QTimer>

#include "platform/sync/Sync.h"

namespace {

// How often the handle is looked at while Qt's events run.
constexpr int kPollMs = 10;

}  // namespace

DWORD WaitPumpingGuiEvents(HANDLE handle, DWORD timeout) {
  DWORD result = WaitForSingleObject(handle, 0);
  if (result != WAIT_TIMEOUT || timeout == 0) return result;
  QEventLoop loop;
  QTimer poll;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    result = WaitForSingleObject(handle, 0);
    if (result != WAIT_TIMEOUT) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    // A last look, so that a handle signalled since the last poll is not reported as timed out.
    result = WaitForSingleObject(handle, 0);
    loop.quit();
  });
  poll.start(kPollMs);
  if (timeout != INFINITE) limit.start(static_cast<int>(timeout));
  loop.exec();
  return result;
}
