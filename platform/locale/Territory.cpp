/*
 * Turns a POSIX locale name into a GEOID in two steps: cut out the territory code, then look it up
 * in a fixed table. Failure passes through as an empty string and then 0, so the caller needs to
 * test only the final id.
 */
#include "platform/locale/Territory.h"

#include <cctype>
#include <cstring>

namespace lmn45::platform::locale {

namespace {

struct TerritoryGeo {
  const char* code;
  GEOID geo;
};

// The nations whose power-off rules differ (Canada, Mexico, the United States), the countries
// of the display languages, and the other common ones.
constexpr TerritoryGeo kTerritories[] = {
    {"AT", 14},  {"AU", 12},  {"BE", 21},  {"BR", 32},  {"CA", 39},  {"CH", 223}, {"CN", 45},
    {"CZ", 75},  {"DE", 94},  {"DK", 61},  {"ES", 217}, {"FI", 77},  {"FR", 84},  {"GB", 242},
    {"HK", 104}, {"IE", 68},  {"IN", 113}, {"IT", 118}, {"JP", 122}, {"KR", 134}, {"MX", 166},
    {"NL", 176}, {"NO", 177}, {"NZ", 183}, {"PL", 191}, {"PT", 193}, {"RU", 203}, {"SE", 221},
    {"SG", 215}, {"TR", 235}, {"TW", 237}, {"US", 244},
};

}  // namespace

std::string TerritoryOfLocaleName(const char* name) {
  if (name == nullptr) return {};
  const char* underscore = std::strchr(name, '_');
  if (underscore == nullptr) return {};
  std::string territory;
  // Stops at the codeset or modifier, so "de_DE@euro" gives "DE" and "de_" gives an empty string.
  for (const char* p = underscore + 1; *p != '\0' && *p != '.' && *p != '@'; ++p) {
    // The cast is needed because toupper is undefined for negative char values other than EOF.
    territory += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return territory;
}

GEOID GeoIdOfTerritory(const std::string& territory) {
  for (const TerritoryGeo& entry : kTerritories) {
    // The comparison is exact, so a lower-case code finds nothing.
    if (territory == entry.code) return entry.geo;
  }
  return 0;
}

}  // namespace lmn45::platform::locale
