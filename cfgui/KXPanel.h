// The carrier of one form in plug-in mode: a QWidget that tells when it is shown, hidden or
// resized.
#pragma once

#include <QWidget>

class Q_DECL_EXPORT KXPanel : public QWidget {
  Q_OBJECT

 public:
  explicit KXPanel(QWidget* parent = nullptr);
  ~KXPanel() override;

 signals:
  void shown();
  void hidden();
  void resized();
  void viewChanged(bool _bIsDisplayed);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};
