// The partner about box and its more-info dialog, and the language codes of both windows.
#include <gtest/gtest.h>

#include <QDate>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTranslator>

#include "fwupdate/KesTarvoAboutDialog.h"
#include "fwupdate/KesTarvoMoreInfoDialog.h"
#include "fwupdate/UpdaterLanguage.h"
#include "fwupdate/tests/GuiTestSupport.h"

namespace lmn45::fwupdate::testing {
namespace {

// Builds the about box on its own in each test, sets it up through its setters and reads the
// result back from getters and child widgets. The widgets are found by object name, so names such
// as m_lblDynamicText are part of what these tests fix; a renamed one gives a null pointer here.
// Constructing a dialog must come before the use of its pictures, fonts and translations, because
// that registers them. The last test needs no window and compares the language codes that the two
// windows derive from a locale.
QLabel* Label(QWidget& dialog, const char* name) { return dialog.findChild<QLabel*>(name); }

TEST(AboutDialog, TypesGivePictureSizeAndLayout) {
  const struct {
    int type;
    const char* picture;
    QSize size;
    bool logos;
  } cases[] = {
      {0, "blue.png", {636, 484}, true},          {1, "green.png", {636, 484}, true},
      {2, "orange_driver.png", {496, 373}, false}, {3, "violet.png", {636, 484}, true},
      {7, "violet.png", {636, 484}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    KesTarvoAboutDialog dialog;
    // Type 7 lies outside the row of 0 to 3 and must look like 3, so an unknown number still gives
    // a complete box.
    dialog.setProductType(c.type);
    EXPECT_EQ(dialog.size(), c.size);
    EXPECT_EQ(dialog.minimumSize(), c.size);
    EXPECT_EQ(dialog.maximumSize(), c.size);
    const QPixmap background = Label(dialog, "m_imgBackground")->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(background.isNull());
    QImage expected(QStringLiteral(":/Images/Resources/") + c.picture);
    ASSERT_FALSE(expected.isNull());
    // Both sides are brought to one pixel format first, because image equality depends on the
    // format and a pixmap may store its pixels differently from the loaded PNG.
    EXPECT_EQ(background.toImage().convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(expected.size(), c.size);
    // The dialog is not shown here, so isVisible() would be false for each child; isHidden() tells
    // whether the child itself was hidden.
    EXPECT_EQ(!dialog.findChild<QFrame*>("m_frmLogos")->isHidden(), c.logos);
    EXPECT_EQ(!Label(dialog, "m_lblSubProdName2")->isHidden(), c.logos);
    EXPECT_EQ(!Label(dialog, "m_lblDynamicText")->isHidden(), c.logos);
    QPushButton* close = dialog.findChild<QPushButton*>("m_btnClose");
    // For type 2 the button sits centred in the bottom 48 pixels: a height of 24 would leave (48 -
    // 24) / 2 = 12 below it, and the same gap to the right. QRect::right() and bottom() are one
    // less than the real edge, hence the + 1 below.
    const int margin = c.type == 2 ? (48 - close->height()) / 2 : 24;
    EXPECT_EQ(close->geometry().right() + 1, c.size.width() - margin);
    EXPECT_EQ(close->geometry().bottom() + 1, c.size.height() - margin);
  }
}

TEST(AboutDialog, DefaultsTitleAndLegalBlock) {
  KesTarvoAboutDialog dialog;
  const QString year = QString::number(QDate::currentDate().year());
  EXPECT_EQ(dialog.productType(), KesTarvoAboutDialog::ProductionSoftware);
  EXPECT_EQ(dialog.productName(), "This product");
  EXPECT_EQ(dialog.windowTitle(), "About This product");
  EXPECT_TRUE(dialog.copyright().contains(year));
  EXPECT_TRUE(dialog.copyright().contains("Tarvo"));
  EXPECT_TRUE(dialog.trademark().contains("Tarvo") && dialog.trademark().contains("Folivane"));
  EXPECT_EQ(dialog.styleSheet(), "QLabel { color: white; }");
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
  QLabel* legal = Label(dialog, "m_lblCopyrightText");
  EXPECT_EQ(legal->text().split('\n').size(), 2) << "no other information: two lines";
  dialog.setOtherInfo("Firmware updater version: 1, 0, 0, 1");
  EXPECT_EQ(legal->text(), dialog.copyright() + "\n" + dialog.trademark() + "\nFirmware updater version: 1, 0, 0, 1");
  // An empty text must take its line break away with it, or the split would give three parts with
  // an empty last one.
  dialog.setOtherInfo("");
  EXPECT_EQ(legal->text().split('\n').size(), 2);
  dialog.setCopyright("2011");
  EXPECT_TRUE(dialog.copyright().contains("2011"));

  dialog.setProductName("Scanner firmware updater");
  dialog.setSubproductName1("Kestrelon Lumerin N45");
  EXPECT_EQ(dialog.windowTitle(), "About Scanner firmware updater");
  dialog.setTwoLineProductName(true);
  EXPECT_EQ(dialog.windowTitle(), "About Scanner firmware updater Kestrelon Lumerin N45");
  // With two-line mode still on, an empty subproduct name must also drop the joining blank, or the
  // title would end in one.
  dialog.setSubproductName1("");
  EXPECT_EQ(dialog.windowTitle(), "About Scanner firmware updater");
  EXPECT_EQ(Label(dialog, "m_lnkAdditionalText")->text(), "") << "no additional information, no link";
  EXPECT_NE(QFontDatabase().families().indexOf("Tarvo Sans"), -1);
  EXPECT_NE(QFontDatabase().families().indexOf("Tarvo Sans Light"), -1);
}

TEST(AboutDialog, EscapeAndCloseHideAndKeepTheTexts) {
  KesTarvoAboutDialog dialog;
  dialog.setProductDetail1("Scanner firmware version:\t\t1a05");
  dialog.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent() delivers the key before it returns, so the visibility can be checked at once
  // without an event loop.
  QApplication::sendEvent(&dialog, &escape);
  EXPECT_FALSE(dialog.isVisible());
  // Showing the same object again proves that Escape only hid it; a dialog that deleted itself on
  // closing could not be reused, nor live on the stack as here.
  dialog.show();
  EXPECT_EQ(Label(dialog, "m_lblProdDetail1")->text(), "Scanner firmware version:\t\t1a05");
  dialog.findChild<QPushButton*>("m_btnClose")->click();
  EXPECT_FALSE(dialog.isVisible());
  dialog.show();
  EXPECT_EQ(dialog.productDetail1(), "Scanner firmware version:\t\t1a05");
}

TEST(AboutDialog, TheLinkOpensTheMoreInfoDialog) {
  KesTarvoAboutDialog dialog;
  dialog.setAdditionalInfo("Additional Information...", "<b>More</b> text");
  EXPECT_TRUE(Label(dialog, "m_lnkAdditionalText")->text().contains("href=\"additional_info\""));
  QString title, text;
  // The callback has to act while handle_link_clicked() is still running, since the more-info
  // dialog no longer exists when that call returns. It copies the title and text first and only
  // then accepts the dialog.
  BoxWatcher watcher([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* more = qobject_cast<KesTarvoMoreInfoDialog*>(widget);
      if (!more || !more->isVisible()) continue;
      title = more->windowTitle();
      text = more->findChild<QTextBrowser*>("m_txtAdditionalInfo")->toPlainText();
      more->accept();
    }
  });
  dialog.handle_link_clicked("additional_info");
  EXPECT_EQ(title, "Additional Information");
  // The tags are gone from the plain text, which shows that the information was taken as HTML and
  // not displayed literally.
  EXPECT_EQ(text, "More text");
  EXPECT_TRUE(dialog.findChildren<KesTarvoMoreInfoDialog*>().isEmpty()) << "destroyed afterwards";
}

TEST(AboutDialog, TranslationsAreCarried) {
  KesTarvoAboutDialog dialog;  // registers the about box's resources
  for (const char* code : {"cn", "de", "en", "es", "fr", "it", "ko", "pt", "ru", "tr", "tw"}) {
    QTranslator translator;
    EXPECT_TRUE(translator.load(QStringLiteral(":/Translation/kestarvoaboutdialog_") + code)) << code;
  }
  QTranslator german;
  ASSERT_TRUE(german.load(":/Translation/kestarvoaboutdialog_de"));
  // Loading alone would not show what a file contains, so one text is looked up by its context and
  // its English source.
  EXPECT_EQ(german.translate("KesTarvoAboutDialog", "Close"), QString::fromUtf8("Schließen"));
}

TEST(Languages, CodesOfTheUpdaterAndTheAboutBox) {
  // Traditional Chinese locales (Taiwan, Hong Kong, Macau) share "tw", the simplified ones "cn".
  // The nl_NL row separates the two functions: the updater falls back to "en" where the about box
  // keeps "nl".
  const struct {
    const char* locale;
    const char* updater;
    const char* about;
  } cases[] = {
      {"de_DE", "de", "de"}, {"zh_TW", "tw", "tw"}, {"zh_HK", "tw", "tw"}, {"zh_MO", "tw", "tw"},
      {"zh_CN", "cn", "cn"}, {"zh_SG", "cn", "cn"}, {"pt_BR", "pt", "pt"}, {"nl_NL", "en", "nl"},
      {"en_US", "en", "en"}, {"ko_KR", "ko", "ko"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdaterLanguageCode(c.locale), c.updater) << c.locale;
    EXPECT_EQ(AboutDialogLanguageCode(c.locale), c.about) << c.locale;
  }
}

}  // namespace
}  // namespace lmn45::fwupdate::testing
