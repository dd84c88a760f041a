/*
 * Shows one rich text in a form: setAdditionalInfo keeps the string for the getter and renders it
 * as HTML in place of the former text.
 */
#include "fwupdate/KesTarvoMoreInfoDialog.h"

#include "ui_KesTarvoMoreInfoDialog.h"

KesTarvoMoreInfoDialog::KesTarvoMoreInfoDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::KesTarvoMoreInfoDialogClass) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

KesTarvoMoreInfoDialog::~KesTarvoMoreInfoDialog() = default;

void KesTarvoMoreInfoDialog::setAdditionalInfo(const QString& text) {
  m_additionalInfo = text;
  ui->m_txtAdditionalInfo->setHtml(text);
}
