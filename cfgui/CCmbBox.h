// The preset combo of the driver page: its popup list opens right under the combo, also when
// the page sits inside a window of another toolkit, where Qt would misplace it.
#pragma once

#include <QComboBox>

class Q_DECL_EXPORT CCmbBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CCmbBox(QWidget* parent = nullptr) : QComboBox(parent) {}

  void showPopup() override;
};
