/*
 * Pairs a Qt widget with an entry in the window table so that each follows the other's place and
 * size. Qt move and resize events go out through WriteWindow, and changes made to the window come
 * back through the hook into ReadWindow. Both set m_syncing around their update, which stops one
 * change from echoing back and forth.
 */
#include "servers/qt5wm/QWinWidget.h"

namespace {

// Relies on the user data of a parent window being either 0 or a QWidget pointer, as the
// constructor below stores it.
QWidget* WidgetBehind(HWND window) {
  return window ? reinterpret_cast<QWidget*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

// The screen place of a window's client area.
QPoint ClientOrigin(HWND window) {
  POINT origin{0, 0};
  if (window) ClientToScreen(window, &origin);
  return QPoint(origin.x, origin.y);
}

}  // namespace

QWinWidget::QWinWidget(HWND parentWindow, QObject* parentObject, Qt::WindowFlags flags)
    : QWidget(WidgetBehind(parentWindow), WidgetBehind(parentWindow) ? flags : flags | Qt::FramelessWindowHint),
      m_parentWindow(parentWindow) {
  if (parentObject) setParent(parentWidget(), windowFlags());
  RECT place{0, 0, width(), height()};
  // Without a parent widget this is a top-level Qt window in screen coordinates, so it is laid
  // over the parent's client area. A client rectangle starts at 0,0, so right and bottom are its
  // width and height.
  if (parentWindow && parentWidget() == nullptr) {
    RECT parentRect{};
    GetClientRect(parentWindow, &parentRect);
    place = parentRect;
    QPoint origin = ClientOrigin(parentWindow);
    m_syncing = true;
    setGeometry(origin.x(), origin.y(), parentRect.right, parentRect.bottom);
    m_syncing = false;
  }
  m_window = lmn45::platform::window::CreateTableWindow(parentWindow, place, {0, 0}, L"QWinWidget", 0, L"");
  // Converted to QWidget first because WidgetBehind reads it back as exactly that type.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<QWidget*>(this)));
  lmn45::platform::window::SetWindowChangeHook(m_window, &QWinWidget::WindowChanged, this);
  WriteWindow();
}

QWinWidget::~QWinWidget() {
  if (m_window) DestroyWindow(m_window);
}

void QWinWidget::show() {
  adjustSize();
  QWidget::show();
  WriteWindow();
  ShowWindow(m_window, 1);
}

void QWinWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  WriteWindow();
}

void QWinWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  WriteWindow();
}

void QWinWidget::WriteWindow() {
  if (m_window == nullptr || m_syncing) return;
  // A top-level widget at 130,90 over a client area starting at 100,50 is written as 30,40.
  QPoint place = parentWidget() ? pos() : geometry().topLeft() - ClientOrigin(m_parentWindow);
  m_syncing = true;
  SetWindowPos(m_window, nullptr, place.x(), place.y(), width(), height(), SWP_NOZORDER);
  m_syncing = false;
}

void QWinWidget::ReadWindow() {
  RECT rect{};
  if (m_syncing || !GetWindowRect(m_window, &rect)) return;
  QPoint topLeft(rect.left, rect.top);
  // GetWindowRect answers in screen coordinates, which suit a top-level widget as they are; a
  // child widget needs them relative to its parent.
  if (parentWidget()) topLeft -= ClientOrigin(m_parentWindow);
  m_syncing = true;
  setGeometry(topLeft.x(), topLeft.y(), rect.right - rect.left, rect.bottom - rect.top);
  m_syncing = false;
}

void QWinWidget::WindowChanged(HWND, void* context) { static_cast<QWinWidget*>(context)->ReadWindow(); }
