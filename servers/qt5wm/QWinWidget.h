// A Qt widget inside a Win32 window of the window table (see Qt5WM.h).
#pragma once

#include <QWidget>

#include "platform/window/Window.h"

class QWinWidget : public QWidget {
  Q_OBJECT

 public:
  QWinWidget(HWND parentWindow, QObject* parentObject = nullptr, Qt::WindowFlags flags = {});
  ~QWinWidget() override;

  void show();
  HWND parentWindow() const { return m_parentWindow; }
  HWND window() const { return m_window; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static void WindowChanged(HWND window, void* context);
  // The own window's place in the parent window's client area, from the widget's geometry.
  void WriteWindow();
  // The widget's geometry from the own window.
  void ReadWindow();

  HWND m_parentWindow = nullptr;
  HWND m_window = nullptr;
  bool m_syncing = false;
};
