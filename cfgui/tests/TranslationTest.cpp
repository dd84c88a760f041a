// The panels' translations: the language a locale picks, the translators it loads, the reload
// after a module is destroyed, the completeness of every .ts file; and the module's pictures.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <string>

#include "cfgui/PropertyPageHost.h"
#include "cfgui/TranslationLanguage.h"
#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_DriversConfig.h"

namespace lmn45::cfgui::testing {
namespace {

class TranslationTest : public PanelTest {
 protected:
  void TearDown() override {
    Load(QString());
    PanelTest::TearDown();
  }
  static void Load(const QString& locale) {
    PropertyPageHost::SetLocaleNameForTesting(locale.isEmpty() ? QStringLiteral("en_US") : locale);
    PropertyPageHost::Instance().ForgetTranslations();
    PropertyPageHost::Instance().LoadTranslations();
    if (locale.isEmpty()) PropertyPageHost::SetLocaleNameForTesting(QString());
  }
};

TEST(TranslationLanguageTest, TheLocalePicksTheFiles) {
  struct Case {
    const char* locale;
    const char* letters;
    const char* language;
  } cases[] = {
      {"de_DE", "BREFIGSKCWT", "de"}, {"ja_JP", "BREFIGSKCWT", "ja"}, {"zh_HK", "BREFIGSKCWT", "tw"},
      {"zh_MO", "BREFIGSKCWT", "tw"}, {"zh_TW", "BREFIGSKCWT", "tw"}, {"zh_SG", "BREFIGSKCWT", "cn"},
      {"zh_CN", "BREFIGSKCWT", "cn"}, {"pt_BR", "BREFIGSKCWT", "pt"}, {"fr_FR", "GE", "en"},
      {"de_AT", "GE", "de"},          {"zh_TW", "W", "tw"},           {"zh_CN", "G", "en"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TranslationLanguage(c.locale, c.letters), c.language) << c.locale << " " << c.letters;
}

TEST_F(TranslationTest, EachLocaleLoadsItsTexts) {
  // One text per context of each file: the driver page's, the module's and Qt's own.
  const std::pair<const char*, const char*> kTexts[] = {
      {"DriversConfig", "Lock settings"},           {"CKXScannerQTModuleBase", "Default settings"},
      {"Global", "Device settings"},                {"KXScannerQTModuleConfigPanel", "Properties"},
      {"KXScannerQTModuleConfigPanel", "Serial number:"}, {"KXScannerQTModule", "No connection with device"},
      {"KXScannerQTModuleDocPanel", "Delicate"},    {"QPlatformTheme", "&Yes"}};
  struct Case {
    const char* locale;
    std::vector<const char*> texts;  // in the order above; null: Qt's translation, whatever it says
  } cases[] = {
      {"de_DE",
       {"Einstellungen sperren", "Standardeinstellungen", "Geräteeinstellungen", "Eigenschaften", "Seriennummer:",
        "Keine Verbindung zum Gerät", "Empfindlich", "&Ja"}},
      {"ja_JP",
       {"Lock settings", "Default settings", "Device settings", "Properties", "Serial number:",
        "No connection with device", "Delicate", "&Yes"}},
      {"zh_HK", {"鎖定設定", "預設設定", "裝置設定", "內容", "序號：", "未與裝置連線", "精細", nullptr}},
      {"zh_TW", {"鎖定設定", "預設設定", "裝置設定", "內容", "序號：", "未與裝置連線", "精細", nullptr}},
      {"zh_SG", {"锁定设置", "默认设置", "设备设置", "属性", "序列号：", "未与设备连接", "精细", nullptr}},
      {"zh_CN", {"锁定设置", "默认设置", "设备设置", "属性", "序列号：", "未与设备连接", "精细", nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Load(c.locale);
    for (size_t i = 0; i < c.texts.size(); ++i) {
      QString translated = QCoreApplication::translate(kTexts[i].first, kTexts[i].second);
      if (c.texts[i] == nullptr) {
        EXPECT_NE(translated, QString::fromUtf8(kTexts[i].second)) << kTexts[i].first;
      } else {
        EXPECT_EQ(translated, QString::fromUtf8(c.texts[i])) << kTexts[i].first;
      }
    }
  }
}

TEST_F(TranslationTest, DestroyingAModuleReloads) {
  MakeModule();
  EXPECT_TRUE(PropertyPageHost::Instance().m_bTranslationsLoaded);
  delete m_module.data();
  EXPECT_FALSE(PropertyPageHost::Instance().m_bTranslationsLoaded);
  PropertyPageHost::SetLocaleNameForTesting(QStringLiteral("de_DE"));
  MakeModule();
  EXPECT_TRUE(PropertyPageHost::Instance().m_bTranslationsLoaded);
  EXPECT_EQ(QCoreApplication::translate("DriversConfig", "Lock settings"), QStringLiteral("Einstellungen sperren"));
}

// (context, source) -> translation of one .ts file; unfinished or empty translations count as missing.
std::map<std::pair<QString, QString>, QString> ReadTs(const QString& path, int& missing) {
  std::map<std::pair<QString, QString>, QString> messages;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QString context, source;
  missing = 0;
  while (!xml.atEnd()) {
    if (!xml.readNext() || !xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("name")) context = xml.readElementText();
    if (xml.name() == QLatin1String("source")) source = xml.readElementText();
    if (xml.name() == QLatin1String("translation")) {
      bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
      QString text = xml.readElementText();
      if (unfinished || text.isEmpty()) ++missing;
      messages[{context, source}] = text;
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString();
  return messages;
}

TEST_F(TranslationTest, EveryTsFileIsComplete) {
  QDir folder(QStringLiteral(LMN45_CFGUI_TS_DIR));
  int missing = 0;
  std::map<std::pair<QString, QString>, QString> english;
  for (const char* base : {"zeldriverconfigui", "scannerjt"}) {
    SCOPED_TRACE(base);
    auto reference = ReadTs(folder.filePath(QLatin1String(base) + QStringLiteral("_en.ts")), missing);
    EXPECT_EQ(missing, 0);
    std::set<std::pair<QString, QString>> sources;
    for (const auto& [key, text] : reference) sources.insert(key);
    const QStringList files = folder.entryList({QLatin1String(base) + QStringLiteral("_*.ts")}, QDir::Files);
    EXPECT_EQ(files.size(), 11);
    for (const QString& name : files) {
      SCOPED_TRACE(name.toStdString());
      auto messages = ReadTs(folder.filePath(name), missing);
      EXPECT_EQ(missing, 0);
      std::set<std::pair<QString, QString>> keys;
      for (const auto& [key, text] : messages) keys.insert(key);
      EXPECT_TRUE(keys == sources);
    }
    if (std::string(base) == "zeldriverconfigui") english = reference;
  }
  // The sources are the form's own texts: in German every visible text of the page changes.
  Load(QStringLiteral("de_DE"));
  KXScannerQTModule page(nullptr, nullptr, nullptr, 1, nullptr);
  for (QCheckBox* box : page.findChildren<QCheckBox*>()) {
    EXPECT_TRUE(english.count({QStringLiteral("DriversConfig"), box->text()}) == 0) << box->text().toStdString();
    EXPECT_TRUE(english.count({QStringLiteral("DriversConfig"), box->toolTip()}) == 0) << box->toolTip().toStdString();
  }
}

// A drawn picture, not an empty or one-colour square: a tenth of it at least is painted, in
// more than a few colours.
void ExpectDrawn(const QImage& picture, const std::string& name) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  int painted = 0;
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qAlpha(pixel) == 0) continue;
      ++painted;
      colours.insert(pixel);
    }
  EXPECT_GE(painted * 10, image.width() * image.height()) << name;
  EXPECT_GT(colours.size(), 8u) << name;
}

TEST_F(TranslationTest, Pictures) {
  MakeModule();
  struct Case {
    unsigned id;
    QSize size;  // empty: not in the bundles, a null pixmap
  } cases[] = {{0, {96, 96}}, {1, {32, 32}}, {2, {32, 32}}, {3, {400, 40}}, {4, {120, 40}},
               {5, {}},       {6, {}},       {7, {}}};
  for (const Case& c : cases) {
    std::unique_ptr<QPixmap> picture(m_module->getImage(c.id));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->isNull(), c.size.isEmpty()) << c.id;
    if (c.size.isEmpty()) continue;
    EXPECT_EQ(picture->size(), c.size) << c.id;
    ExpectDrawn(picture->toImage(), "picture " + std::to_string(c.id));
  }
  // The device page's button pictures.
  for (const char* path : {":/images/Set.png", ":/images/Reset.png"}) {
    const QImage picture(QString::fromLatin1(path));
    EXPECT_EQ(picture.size(), QSize(16, 16)) << path;
    ExpectDrawn(picture, path);
  }
  // The header band lies at the left of the panel's gradient and fades out before its right
  // edge, so that the gradient goes on from it without a seam.
  const QImage band = QImage(QStringLiteral(":/images/JTConnectorKestrelon.png")).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < band.height(); ++y) EXPECT_EQ(qAlpha(band.pixel(band.width() - 1, y)), 0) << y;
  // The base class's own mapping names pictures that no bundle holds.
  for (unsigned id : {0u, 3u, 4u}) {
    std::unique_ptr<QPixmap> picture(m_module->CKXScannerQTModuleBase::getImage(id));
    EXPECT_TRUE(picture->isNull()) << id;
  }
}

}  // namespace
}  // namespace lmn45::cfgui::testing
