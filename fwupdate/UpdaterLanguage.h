// The language codes under which the updater and its about box load their translations.
#pragma once

#include <QString>

// The updater's code: the first two letters of the locale name; Chinese is "tw" for zh_TW,
// zh_MO and zh_HK and "cn" otherwise; a language without translations is "en".
QString UpdaterLanguageCode(const QString& localeName);
// The about box's code: the locale name without its last three characters, Chinese made "tw"
// or "cn" as above.
QString AboutDialogLanguageCode(const QString& localeName);
