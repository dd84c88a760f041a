/*
 * Turns a locale name into a translation file code: its language is checked against the enabled
 * letters, with English as the fallback, and Chinese is then split by region.
 */
#include "cfgui/TranslationLanguage.h"

#include <QStringList>

namespace {

// The enabled letter of a language code; zh has two.
QString LettersOf(const QString& language) {
  static const struct {
    const char* code;
    const char* letters;
  } kLetters[] = {{"pt", "B"}, {"ru", "R"}, {"en", "E"}, {"fr", "F"}, {"it", "I"}, {"de", "G"},
                  {"es", "S"}, {"zh", "WC"}, {"ko", "K"}, {"tr", "T"}};
  for (const auto& entry : kLetters)
    if (language == QLatin1String(entry.code)) return QLatin1String(entry.letters);
  // No letter means never enabled in a reduced set: "nl_NL" becomes "en" there, but stays "nl"
  // with the full set.
  return QString();
}

}  // namespace

QString TranslationLanguage(const QString& localeName, const QString& enabledLetters) {
  QString language = localeName.left(2);
  if (enabledLetters != QLatin1String("BREFIGSKCWT")) {
    bool enabled = false;
    // One letter is enough: "W" alone enables "zh_CN" as well.
    for (QChar letter : LettersOf(language))
      if (enabledLetters.contains(letter)) enabled = true;
    if (!enabled) language = QStringLiteral("en");
  }
  if (language == QLatin1String("zh")) {
    static const QStringList kTraditional{QStringLiteral("zh_TW"), QStringLiteral("zh_MO"), QStringLiteral("zh_HK")};
    language = kTraditional.contains(localeName) ? QStringLiteral("tw") : QStringLiteral("cn");
  }
  return language;
}
