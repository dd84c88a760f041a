// The panels and their host laid out in every language the panels ship: each text that a label,
// a spin box or a button shows fits its widget after layout (a wrapped label on two lines at the
// most), every character of it has a glyph in the fonts of the machine, and the host's own
// button is translated too.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>
#include <string>

#include "cfgui/PropertyPageHost.h"
#include "cfgui/tests/PanelFixture.h"
#include "hosts/qthost/QtHost.h"
#include "interfaces/ZelControlCodes.h"

namespace lmn45::cfgui::testing {
namespace {

// A text as a widget draws it: mnemonic ampersands are not drawn.
QString Shown(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Characters of text that no font of the machine has (drawn as boxes).
QString Unrenderable(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QString missing;
  for (const QGlyphRun& run : layout.glyphRuns())
    for (quint32 glyph : run.glyphIndexes())
      if (glyph == 0) missing += QStringLiteral("?");
  return missing;
}

// The lines that a label wrapping its words at width shows text on.
int WrappedLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  return lines;
}

// What does not fit in the widgets of top that are shown: one line per fault.
std::string TextFaults(QWidget* top) {
  QStringList faults;
  auto fault = [&](QWidget* widget, const QString& text, const QString& why) {
    faults << QStringLiteral("%1 \"%2\": %3").arg(widget->objectName(), text, why);
  };
  auto glyphs = [&](QWidget* widget, const QString& text) {
    if (!Unrenderable(text, widget->font()).isEmpty()) fault(widget, text, QStringLiteral("characters without a glyph"));
  };
  for (QLabel* label : top->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(top) || label->text().isEmpty()) continue;
    const QString text = Shown(label->text());
    glyphs(label, text);
    const QFontMetrics metrics(label->font());
    const int inset = label->margin() + std::max(label->indent(), 0);
    const QRect room = label->contentsRect().adjusted(inset, inset, -inset, -inset);
    if (Qt::mightBeRichText(label->text())) {
      QTextDocument document;
      document.setDefaultFont(label->font());
      document.setHtml(label->text());
      document.setDocumentMargin(0);
      if (label->wordWrap()) document.setTextWidth(room.width());
      if (document.idealWidth() > room.width() || document.size().height() > room.height() + 1)
        fault(label, text, QStringLiteral("rich text larger than %1x%2").arg(room.width()).arg(room.height()));
    } else if (label->wordWrap()) {
      const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
      if (needed.width() > room.width() || needed.height() > room.height())
        fault(label, text, QStringLiteral("needs %1x%2 in %3x%4").arg(needed.width()).arg(needed.height())
                               .arg(room.width()).arg(room.height()));
      if (WrappedLines(text, label->font(), room.width()) > 2)
        fault(label, text, QStringLiteral("wraps onto more than two lines at %1").arg(room.width()));
    } else if (metrics.horizontalAdvance(text) > room.width() || metrics.height() > room.height()) {
      fault(label, text, QStringLiteral("needs %1x%2 in %3x%4").arg(metrics.horizontalAdvance(text))
                             .arg(metrics.height()).arg(room.width()).arg(room.height()));
    }
  }
  for (QSpinBox* spin : top->findChildren<QSpinBox*>()) {
    if (!spin->isVisibleTo(top)) continue;
    QLineEdit* edit = spin->findChild<QLineEdit*>();
    const QMargins margins = edit->textMargins();
    // The line edit keeps two pixels each side of its text.
    const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
    const QFontMetrics metrics(edit->font());
    QStringList texts{spin->text(), spin->prefix() + QString::number(spin->maximum()) + spin->suffix()};
    if (spin->minimum() != spin->value())
      texts << (spin->specialValueText().isEmpty() ? spin->prefix() + QString::number(spin->minimum()) + spin->suffix()
                                                   : spin->specialValueText());
    for (const QString& text : texts) {
      glyphs(spin, text);
      if (metrics.horizontalAdvance(text) > room)
        fault(spin, text, QStringLiteral("needs %1 in %2").arg(metrics.horizontalAdvance(text)).arg(room));
    }
  }
  for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(top) || button->text().isEmpty()) continue;
    if (qobject_cast<QPushButton*>(button) == nullptr && qobject_cast<QCheckBox*>(button) == nullptr) continue;
    glyphs(button, Shown(button->text()));
    if (button->width() < button->sizeHint().width())
      fault(button, Shown(button->text()),
            QStringLiteral("needs %1 in %2").arg(button->sizeHint().width()).arg(button->width()));
  }
  return faults.join(QLatin1Char('\n')).toStdString();
}

// Shows a widget and runs its pending layouts.
void LayOut(QWidget* widget) {
  widget->show();
  for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
}

class LayoutTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    m_hal->answers[ZELHAL_CC_OPEN] = {S_OK, L""};
  }
  void TearDown() override {
    PropertyPageHost::SetLocaleNameForTesting(QString());
    PanelTest::TearDown();
  }
  static void UseLocale(const char* locale) {
    PropertyPageHost::SetLocaleNameForTesting(QString::fromLatin1(locale));
    PropertyPageHost::Instance().ForgetTranslations();
  }
};

// One locale of each language the panels ship.
constexpr const char* kLocales[] = {"en_US", "de_DE", "fr_FR", "es_ES", "it_IT", "pt_BR",
                                    "ru_RU", "tr_TR", "ko_KR", "zh_CN", "zh_TW"};

TEST_F(LayoutTest, TheHostsPagesFitTheirTextsInEveryLanguage) {
  lmn45::qthost::HostDevice device{L"0000", kGuid, L"{00000000-0000-0000-0000-000000000000}",
                                   L"Kestrelon Lumerin N45"};
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    UseLocale(locale);
    lmn45::qthost::QtHost host([](const QString&) {});
    ASSERT_TRUE(host.LoadPlugin(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll"));
    ASSERT_EQ(host.Bind(device, m_hal), S_OK);
    host.resize(680, 440);
    // The host's button speaks the panels' language.
    auto* refresh = host.findChild<QPushButton*>(QStringLiteral("refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->text() == QLatin1String("Refresh"), std::string(locale) == "en_US")
        << refresh->text().toStdString();
    for (int tab = 0; tab < host.Tabs()->count(); ++tab) {
      SCOPED_TRACE(tab);
      host.Tabs()->setCurrentIndex(tab);
      LayOut(&host);
      EXPECT_EQ(TextFaults(&host), "");
    }
  }
}

TEST_F(LayoutTest, ThePropertyPagesFitTheirTextsInEveryLanguage) {
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    UseLocale(locale);
    for (int index : {0, 1}) {
      SCOPED_TRACE(index);
      KXScannerQTModule page(nullptr, nullptr, nullptr, index, nullptr);
      QString guid = QString::fromWCharArray(kGuid);
      page.setGuid(guid);
      page.setModule_Instance(m_hal);
      LayOut(&page);
      EXPECT_EQ(TextFaults(&page), "");
    }
  }
}

}  // namespace
}  // namespace lmn45::cfgui::testing
