// Helpers of the updater's window tests: waiting for a condition while Qt's events run, and
// answering the message boxes that the updater opens.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>

namespace lmn45::fwupdate::testing {

// Runs Qt's events until done() holds; false when it still does not after a bound of turns.
bool RunEventsUntil(const std::function<bool()>& done, int turns = 5000);

// Closes every message box the application shows while it lives, keeping what it showed.
class BoxWatcher {
 public:
  struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
  };
  // onTick runs on every look before the boxes are answered (for tests that act while the
  // updater waits).
  explicit BoxWatcher(std::function<void()> onTick = {});
  ~BoxWatcher();
  const QList<Box>& Boxes() const { return m_boxes; }

 private:
  QTimer m_timer;
  QList<Box> m_boxes;
};

}  // namespace lmn45::fwupdate::testing
