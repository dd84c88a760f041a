/*
 * Builds the about box in fixed pixel sizes and places its texts by hand. Each text setter stores
 * its value, puts it in a label and ends, directly or through a helper, in LayoutTextBlocks, which
 * works out all positions afresh from the labels, the fonts and the product type. The legal block
 * and the window title are joined from several stored strings, so their setters go through
 * UpdateLegalBlock and UpdateTitle. The resources must be registered, and the font list filled,
 * before the first layout.
 */
#include "fwupdate/KesTarvoAboutDialog.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QtDebug>

#include "fwupdate/KesTarvoMoreInfoDialog.h"
#include "fwupdate/UpdaterLanguage.h"
#include "ui_KesTarvoAboutDialog.h"

namespace {

constexpr int kFullWidth = 636, kFullHeight = 484;
constexpr int kDriverWidth = 496, kDriverHeight = 373;
// kLeft is the margin on both sides: the text is 636 - 2 * 51 = 534 px wide, or 496 - 102 = 394 px
// for the driver type.
constexpr int kLeft = 51, kTop = 36, kGap = 6;
constexpr int kCloseMargin = 24, kDriverBand = 48;

// The eleven fonts of the text blocks, by their place in the list.
enum FontIndex {
  // The order must match the list that fills m_fonts in the constructor; productNameFont() also
  // relies on the first place.
  kLight42, kLight30, kBold24, kBold16, kBold12a, kBold18, kBold12b, kBold12c, kNormal14, kNormal12a, kNormal12b
};

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

// The resource bundle of a static library is registered by a call at namespace scope.
static void InitAboutResources() { Q_INIT_RESOURCE(kestarvoaboutdialog); }

QString KesTarvoAboutDialog::CopyrightText(const QString& year) {
  return tr("Copyright \u00A9 %1 Tarvo. All rights reserved.")
      .arg(year.isEmpty() ? QString::number(QDate::currentDate().year()) : year);
}

QString KesTarvoAboutDialog::TrademarkText() {
  return tr("Tarvo and Folivane are trademarks of Tarvo, which may be registered in some countries.");
}

KesTarvoAboutDialog::KesTarvoAboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui::KesTarvoAboutDialog) {
  InitAboutResources();
  // Loaded before setupUi and the tr() calls, which look their texts up once; if no file loads,
  // this translator is simply not installed.
  QString language = AboutDialogLanguageCode(QLocale::system().name());
  if (m_translator.load(QStringLiteral(":/Translation/kestarvoaboutdialog_") + language))
    QCoreApplication::installTranslator(&m_translator);

  ui->setupUi(this);
  // The top, 349, is also the lower limit that LayoutTextBlocks gives the text at full size, so
  // change both together.
  ui->m_frmLogos->setGeometry(51, 349, 534, 48);
  ui->lytLogos->addStretch();
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  connect(ui->m_btnClose, &QPushButton::clicked, this, &QWidget::hide);

  const QDir fonts(QStringLiteral(":/Fonts/Fonts"));
  for (const QString& file : fonts.entryList(QDir::Files)) {
    if (QFontDatabase::addApplicationFont(fonts.filePath(file)) < 0)
      qDebug("Unable to load font \"%s\" from the resources.", qPrintable(file));
  }
  const QString light = QStringLiteral("Tarvo Sans Light"), sans = QStringLiteral("Tarvo Sans");
  m_fonts = {PixelFont(light, 42, false), PixelFont(light, 30, false), PixelFont(sans, 24, true),
             PixelFont(sans, 16, true),   PixelFont(sans, 12, true),   PixelFont(sans, 18, true),
             PixelFont(sans, 12, true),   PixelFont(sans, 12, true),   PixelFont(sans, 14, false),
             PixelFont(sans, 12, false),  PixelFont(sans, 12, false)};
  connect(ui->m_lnkAdditionalText, &QLabel::linkActivated, this, &KesTarvoAboutDialog::handle_link_clicked);

  m_productName = tr("This product");
  m_copyright = CopyrightText(QString());
  m_trademark = TrademarkText();
  ui->m_lblProdName->setText(m_productName);
  for (QLabel* label : {ui->m_lblSubProdName1, ui->m_lblSubProdName2, ui->m_lblProdDetail1, ui->m_lblProdDetail2,
                        ui->m_lblDynamicText, ui->m_lnkAdditionalText})
    label->clear();
  setProductType(ProductionSoftware);
  UpdateLegalBlock();
  UpdateTitle();
}

// Defined here because the unique_ptr needs the complete Ui class to delete it. Removing a
// translator that was never installed has no effect.
KesTarvoAboutDialog::~KesTarvoAboutDialog() {
  QCoreApplication::removeTranslator(&m_translator);
}

// m_productTypeValue keeps the raw number, while the type handed out is always a valid enumerator:
// 7 is stored as 7 but read back as Miscellaneous.
void KesTarvoAboutDialog::setProductType(int type) {
  m_productTypeValue = type;
  m_productType = type >= ProductionSoftware && type <= Miscellaneous ? static_cast<ProductType>(type) : Miscellaneous;
  static const char* const pictures[] = {"blue.png", "green.png", "orange_driver.png", "violet.png"};
  const bool driver = type == Driver;
  const int picture = type >= 0 && type <= 2 ? type : 3;
  const int width = driver ? kDriverWidth : kFullWidth, height = driver ? kDriverHeight : kFullHeight;
  setFixedSize(width, height);
  ui->m_imgBackground->setGeometry(0, 0, width, height);
  ui->m_imgBackground->setPixmap(QPixmap(QStringLiteral(":/Images/Resources/") + pictures[picture]));
  QPushButton* close = ui->m_btnClose;
  // The driver type centres the button in the 48 px bottom band and uses the same distance at the
  // right: a 24 px high button gives (48 - 24) / 2 = 12.
  const int margin = driver ? (kDriverBand - close->height()) / 2 : kCloseMargin;
  close->move(width - margin - close->width(), height - margin - close->height());
  // Must come before the layout below, which skips hidden labels; their texts are kept for a later
  // change of type.
  ui->m_frmLogos->setVisible(!driver);
  ui->m_lblSubProdName2->setVisible(!driver);
  ui->m_lblDynamicText->setVisible(!driver);
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setProductName(const QString& text) {
  m_productName = text;
  ui->m_lblProdName->setText(text);
  UpdateTitle();
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setTwoLineProductName(bool twoLines) {
  m_twoLineProductName = twoLines;
  UpdateTitle();
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setSubproductName1(const QString& text) {
  m_subproductName1 = text;
  ui->m_lblSubProdName1->setText(text);
  UpdateTitle();
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setSubproductName2(const QString& text) {
  m_subproductName2 = text;
  ui->m_lblSubProdName2->setText(text);
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setProductDetail1(const QString& text) {
  m_productDetail1 = text;
  ui->m_lblProdDetail1->setText(text);
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setProductDetail2(const QString& text) {
  m_productDetail2 = text;
  ui->m_lblProdDetail2->setText(text);
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setDynamicText(const QString& text) {
  m_dynamicText = text;
  ui->m_lblDynamicText->setText(text);
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::setCopyright(const QString& year) {
  m_copyright = CopyrightText(year);
  UpdateLegalBlock();
}

void KesTarvoAboutDialog::setTrademark(const QString& text) {
  m_trademark = text;
  UpdateLegalBlock();
}

void KesTarvoAboutDialog::setOtherInfo(const QString& text) {
  m_otherInfo = text;
  UpdateLegalBlock();
}

void KesTarvoAboutDialog::setAdditionalInfo(const QString& title, const QString& text) {
  m_additionalTitle = title;
  m_additionalText = text;
  // Tested apart because the link's markup around an empty title would still count as text, and
  // the layout would reserve a line for it.
  if (title.isEmpty())
    ui->m_lnkAdditionalText->clear();
  else
    ui->m_lnkAdditionalText->setText(
        QStringLiteral("<a href=\"additional_info\" style=\"color: white;\"><span style=\"color: white;\">%1</span></a>")
            .arg(title));
  LayoutTextBlocks();
}

// Replaces the full-size font only; the driver type draws the name with kLight30.
void KesTarvoAboutDialog::setProductNameFont(const QFont& font) {
  m_fonts[kLight42] = font;
  LayoutTextBlocks();
}

void KesTarvoAboutDialog::UpdateTitle() {
  QString name = m_productName;
  if (m_twoLineProductName && !m_subproductName1.isEmpty()) name += QLatin1Char(' ') + m_subproductName1;
  setWindowTitle(tr("About %1").arg(name));
}

void KesTarvoAboutDialog::UpdateLegalBlock() {
  QString text = m_copyright + QLatin1Char('\n') + m_trademark;
  if (!m_otherInfo.isEmpty()) text += QLatin1Char('\n') + m_otherInfo;
  ui->m_lblCopyrightText->setText(text);
  LayoutTextBlocks();
}

// Places the text blocks from the top down, each as high as its font and text need; the legal
// block and the link sit above the logo band (or the bottom band of the driver type).
void KesTarvoAboutDialog::LayoutTextBlocks() {
  if (m_fonts.empty()) return;
  const bool driver = m_productTypeValue == Driver;
  const int width = (driver ? kDriverWidth : kFullWidth) - 2 * kLeft;
  struct Block {
    QLabel* label;
    int font;
  };
  const Block top[] = {{ui->m_lblProdName, driver ? kLight30 : kLight42},
                       {ui->m_lblSubProdName1, driver ? kBold16 : kBold24},
                       {ui->m_lblSubProdName2, kBold18},
                       {ui->m_lblProdDetail1, driver ? kNormal12a : kNormal14},
                       {ui->m_lblProdDetail2, driver ? kNormal12a : kNormal14},
                       {ui->m_lblDynamicText, kBold12a}};
  int y = kTop;
  for (const Block& block : top) {
    block.label->setFont(m_fonts[block.font]);
    // isHidden tells only of labels hidden on purpose; isVisible would be false for every label
    // until the dialog itself is shown.
    if (block.label->isHidden()) continue;
    const QFontMetrics metrics(m_fonts[block.font]);
    const int height = block.label->text().isEmpty()
                           ? 0
                           : metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap | Qt::TextExpandTabs,
                                                  block.label->text())
                                 .height();
    block.label->setGeometry(kLeft, y, width, height);
    // An empty block adds no gap either: after a 50 px name the next filled block starts at 36 +
    // 50 + 6 = 92, whichever one that is.
    if (height > 0) y += height + kGap;
  }
  const int bottom = driver ? kDriverHeight - kDriverBand : 349;
  const QFont legal = m_fonts[kNormal12b];
  const QFont link = m_fonts[kBold12b];
  ui->m_lblCopyrightText->setFont(legal);
  ui->m_lnkAdditionalText->setFont(link);
  const int linkHeight = ui->m_lnkAdditionalText->text().isEmpty() ? 0 : QFontMetrics(link).height();
  const int legalHeight = QFontMetrics(legal)
                              .boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, ui->m_lblCopyrightText->text())
                              .height();
  // Worked upwards from the bottom. With a 45 px legal text and a 15 px link at full size: 349 - 6
  // - 15 - 6 - 45 = 277, and the link then starts at 277 + 45 + 6 = 328. Without a link both its
  // height and its gap drop out, giving 298.
  int legalTop = bottom - kGap - linkHeight - (linkHeight ? kGap : 0) - legalHeight;
  ui->m_lblCopyrightText->setGeometry(kLeft, legalTop, width, legalHeight);
  ui->m_lnkAdditionalText->setGeometry(kLeft, legalTop + legalHeight + kGap, width, linkHeight);
  ui->m_imgBackground->lower();
}

// Escape and the window's own close button end here: the box is only hidden, so neither finished()
// nor rejected() is emitted.
void KesTarvoAboutDialog::reject() { hide(); }

void KesTarvoAboutDialog::handle_link_clicked(QString _qstrLink) {
  Q_UNUSED(_qstrLink);
  // The title may hold markup, so it is made plain first; then a closing "..." is cut, and "More
  // info..." becomes "More info".
  QString title = QTextDocumentFragment::fromHtml(m_additionalTitle).toPlainText();
  if (title.endsWith(QLatin1String("..."))) title.chop(3);
  KesTarvoMoreInfoDialog* dialog = new KesTarvoMoreInfoDialog(this);
  dialog->setFont(font());
  dialog->setWindowTitle(title);
  dialog->setAdditionalInfo(m_additionalText);
  dialog->exec();
  delete dialog;
}
