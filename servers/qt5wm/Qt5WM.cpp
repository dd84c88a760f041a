// The entry points of QT5WM.dll.
#include <QApplication>

#include "servers/qt5wm/QWinWidget.h"
#include "servers/qt5wm/Qt5WM.h"

namespace {

QApplication* g_application = nullptr;

}  // namespace

extern "C" {

Q_DECL_EXPORT BOOL QMfcApp_pluginInstance(void*) {
  // An application that already exists, the host's own or one from an earlier call, stays in
  // charge; FALSE tells the caller that nothing was made here.
  if (QCoreApplication::instance() != nullptr) return FALSE;
  // QApplication keeps references to argc and argv, so they are static and outlast this call.
  static int argc = 1;
  static char name[] = "QT5WM";
  static char* argv[] = {name, nullptr};
  g_application = new QApplication(argc, argv);
  return TRUE;
}

Q_DECL_EXPORT void QMfcApp_unplugInstance() {
  delete g_application;
  g_application = nullptr;
}

Q_DECL_EXPORT QWidget* QWinWidget_Create(HWND parentWindow, QObject* parentObject, int flags) {
  return new QWinWidget(parentWindow, parentObject, Qt::WindowFlags(flags));
}

Q_DECL_EXPORT void QWinWidget_Show(QWidget* widget) {
  // QWidget::show is not virtual, so only the cast reaches QWinWidget's own show; null or another
  // kind of widget is ignored.
  if (auto* winWidget = qobject_cast<QWinWidget*>(widget)) winWidget->show();
}

Q_DECL_EXPORT HWND QWinWidget_Window(QWidget* widget) {
  auto* winWidget = qobject_cast<QWinWidget*>(widget);
  return winWidget ? winWidget->window() : nullptr;
}

}  // extern "C"
