// The language of the panels' translation files for a system locale.
#pragma once

#include <QString>

// The file code ("de", "tw", "cn", ...) for the locale name ("de_DE", "zh_HK"): its first two
// letters, "tw" or "cn" for Chinese; "en" when the enabled language letters (pt B, ru R, en E,
// fr F, it I, de G, es S, zh W and C, ko K, tr T) are not the full set and leave it out.
Q_DECL_EXPORT QString TranslationLanguage(const QString& localeName, const QString& enabledLetters);
