// The dialog that the about box's link opens: one rich text and an Ok button.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class KesTarvoMoreInfoDialogClass;
}

class KesTarvoMoreInfoDialog : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString additionalInfo READ additionalInfo WRITE setAdditionalInfo)

 public:
  explicit KesTarvoMoreInfoDialog(QWidget* parent = nullptr);
  ~KesTarvoMoreInfoDialog() override;

  QString additionalInfo() const { return m_additionalInfo; }
  void setAdditionalInfo(const QString& text);

 private:
  std::unique_ptr<Ui::KesTarvoMoreInfoDialogClass> ui;
  QString m_additionalInfo;
};
