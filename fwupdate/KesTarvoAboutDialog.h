// The partner-branded about box: product name, up to two sub-product lines, two detail lines,
// a dynamic text, the legal block (copyright, trademark, further information) and an optional
// link to more information. Its pictures, fonts and translations are resources of the program.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QTranslator>
#include <memory>
#include <vector>

namespace Ui {
class KesTarvoAboutDialog;
}

class KesTarvoAboutDialog : public QDialog {
  Q_OBJECT
  Q_PROPERTY(ProductType productType READ productType WRITE setProductType)
  Q_PROPERTY(QString productName READ productName WRITE setProductName)
  Q_PROPERTY(bool twoLineProductName READ twoLineProductName WRITE setTwoLineProductName)
  Q_PROPERTY(QString subproductName1 READ subproductName1 WRITE setSubproductName1)
  Q_PROPERTY(QString subproductName2 READ subproductName2 WRITE setSubproductName2)
  Q_PROPERTY(QString productDetail1 READ productDetail1 WRITE setProductDetail1)
  Q_PROPERTY(QString productDetail2 READ productDetail2 WRITE setProductDetail2)
  Q_PROPERTY(QString dynamicText READ dynamicText WRITE setDynamicText)
  Q_PROPERTY(QString copyright READ copyright WRITE setCopyright)
  Q_PROPERTY(QString trademark READ trademark WRITE setTrademark)
  Q_PROPERTY(QString otherInfo READ otherInfo WRITE setOtherInfo)

 public:
  enum ProductType { ProductionSoftware = 0, OfficeProduct = 1, Driver = 2, Miscellaneous = 3 };
  Q_ENUM(ProductType)

  explicit KesTarvoAboutDialog(QWidget* parent = nullptr);
  ~KesTarvoAboutDialog() override;

  ProductType productType() const { return m_productType; }
  QString productName() const { return m_productName; }
  bool twoLineProductName() const { return m_twoLineProductName; }
  QString subproductName1() const { return m_subproductName1; }
  QString subproductName2() const { return m_subproductName2; }
  QString productDetail1() const { return m_productDetail1; }
  QString productDetail2() const { return m_productDetail2; }
  QString dynamicText() const { return m_dynamicText; }
  QString copyright() const { return m_copyright; }
  QString trademark() const { return m_trademark; }
  QString otherInfo() const { return m_otherInfo; }

  // Any value other than the four types gives the violet picture at the full size.
  void setProductType(int type);
  void setProductType(ProductType type) { setProductType(static_cast<int>(type)); }
  void setProductName(const QString& text);
  void setTwoLineProductName(bool twoLines);
  void setSubproductName1(const QString& text);
  void setSubproductName2(const QString& text);
  void setProductDetail1(const QString& text);
  void setProductDetail2(const QString& text);
  void setDynamicText(const QString& text);
  // The copyright line for the year text given (the current year when it is empty).
  void setCopyright(const QString& year);
  void setTrademark(const QString& text);
  void setOtherInfo(const QString& text);
  // The link's title and the text the more-info dialog shows; an empty title shows no link.
  void setAdditionalInfo(const QString& title, const QString& text);
  // The product name's font (the light cut at 42 px unless changed).
  QFont productNameFont() const { return m_fonts[0]; }
  void setProductNameFont(const QFont& font);

  // The copyright line for a year text and the trademark sentence, translated.
  static QString CopyrightText(const QString& year);
  static QString TrademarkText();

 public slots:
  void reject() override;
  void handle_link_clicked(QString _qstrLink);

 private:
  void LayoutTextBlocks();
  void UpdateTitle();
  void UpdateLegalBlock();

  std::unique_ptr<Ui::KesTarvoAboutDialog> ui;
  ProductType m_productType = ProductionSoftware;
  int m_productTypeValue = 0;
  QString m_productName;
  bool m_twoLineProductName = false;
  QString m_subproductName1;
  QString m_subproductName2;
  QString m_productDetail1;
  QString m_productDetail2;
  QString m_dynamicText;
  QString m_copyright;
  QString m_trademark;
  QString m_otherInfo;
  QString m_additionalTitle;
  QString m_additionalText;
  QTranslator m_translator;
  std::vector<QFont> m_fonts;
};
