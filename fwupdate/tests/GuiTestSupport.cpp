/*
 * Runs Qt's events in bounded turns for the window tests, while a 2 ms timer records visible
 * message boxes and answers them with Ok.
 */
#include "fwupdate/tests/GuiTestSupport.h"

#include <QThread>

namespace lmn45::fwupdate::testing {

bool RunEventsUntil(const std::function<bool()>& done, int turns) {
  for (int turn = 0; turn < turns; ++turn) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Over 5000 turns the sleeps alone add up to at least 2.5 seconds.
    QThread::usleep(500);
  }
  // The last turn's events may have fulfilled the condition.
  return done();
}

BoxWatcher::BoxWatcher(std::function<void()> onTick) {
  QObject::connect(&m_timer, &QTimer::timeout, [this, onTick] {
    if (onTick) onTick();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      m_boxes.append(Box{box->icon(), box->windowTitle(), box->text()});
      box->done(QMessageBox::Ok);
    }
  });
  m_timer.start(2);
}

BoxWatcher::~BoxWatcher() { m_timer.stop(); }

}  // namespace lmn45::fwupdate::testing
