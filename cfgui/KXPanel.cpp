/*
 * Lets QWidget handle each show, hide and resize event first and then emits the matching signals,
 * with shown or hidden ahead of viewChanged.
 */
#include "cfgui/KXPanel.h"

KXPanel::KXPanel(QWidget* parent) : QWidget(parent) {}

KXPanel::~KXPanel() = default;

void KXPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  emit shown();
  emit viewChanged(true);
}

void KXPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  emit hidden();
  emit viewChanged(false);
}

void KXPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}
