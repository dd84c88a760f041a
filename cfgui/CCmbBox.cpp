#include "cfgui/CCmbBox.h"

#include <QFrame>

void CCmbBox::showPopup() {
  QComboBox::showPopup();
  auto* popup = findChild<QFrame*>();
  if (popup == nullptr) return;
  // The combo's bottom-left corner in the client area of its native window, then on the screen.
  QWidget* native = nativeParentWidget() ? nativeParentWidget() : window();
  QPoint client = mapTo(native, QPoint(0, height()));
  popup->move(native->mapToGlobal(client));
}
