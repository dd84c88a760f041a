// Territories of locale names and their geographical location ids.
#pragma once

#include <string>

#include "platform/locale/Locale.h"

namespace lmn45::platform::locale {

// The territory of a POSIX locale name "language_TERRITORY.codeset@modifier" in upper case
// ("de_DE.UTF-8" -> "DE"); empty when the name has none ("C", "POSIX", "de").
std::string TerritoryOfLocaleName(const char* name);

// The GEOID of a two-letter territory code (upper case); 0 when the table does not know it.
GEOID GeoIdOfTerritory(const std::string& territory);

}  // namespace lmn45::platform::locale
