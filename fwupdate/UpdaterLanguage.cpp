/*
 * Derives translation codes from locale names such as "de_DE"; both functions share ChineseCode,
 * which tells "tw" from "cn" by the region.
 */
#include "fwupdate/UpdaterLanguage.h"

#include <QStringList>

namespace {

QString ChineseCode(const QString& localeName) {
  return localeName.startsWith(QLatin1String("zh_TW")) || localeName.startsWith(QLatin1String("zh_MO")) ||
                 localeName.startsWith(QLatin1String("zh_HK"))
             ? QStringLiteral("tw")
             : QStringLiteral("cn");
}

}  // namespace

QString UpdaterLanguageCode(const QString& localeName) {
  QString code = localeName.left(2);
  if (code == QLatin1String("zh")) return ChineseCode(localeName);
  static const QStringList known = {"pt", "ru", "en", "fr", "it", "de", "es", "ko", "tr", "cn", "tw"};
  return known.contains(code) ? code : QStringLiteral("en");
}

QString AboutDialogLanguageCode(const QString& localeName) {
  // Cuts the region: "de_DE" becomes "de" and "fil_PH" becomes "fil". For "C" the length is
  // negative, and left() returns the whole name.
  QString code = localeName.left(localeName.size() - 3);
  if (code == QLatin1String("zh")) return ChineseCode(localeName);
  return code;
}
