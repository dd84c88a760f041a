/*
 * Answers the geographical location query by trying a chain of sources until one gives a nonzero
 * id. The registry comes first, then the environment's locale name through the territory table,
 * then a fixed default. Zero means "no answer" throughout the chain, so each source can fail
 * quietly and let the next one speak. GetLocaleInfoW checks its arguments before the lookup and
 * then writes the id as text or as a number.
 */
#include "platform/locale/Locale.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/base/WinError.h"
#include "platform/locale/Territory.h"
#include "platform/registry/Registry.h"

namespace {

using lmn45::platform::locale::GeoIdOfTerritory;
using lmn45::platform::locale::TerritoryOfLocaleName;

constexpr const wchar_t* kGeoKey = L"Control Panel\\International\\Geo";

// The "Nation" value below root as a positive GEOID; 0 when it is missing or not a number.
GEOID NationOf(HKEY root, const std::wstring& subKey) {
  wchar_t text[32] = {};
  // The size is in bytes. A value too long for the buffer makes the read fail and so counts as
  // missing.
  DWORD size = sizeof text;
  if (RegGetValueW(root, subKey.c_str(), L"Nation", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return 0;
  wchar_t* end = nullptr;
  const long value = std::wcstol(text, &end, 10);
  // The whole text must be a number: "94" gives 94, "94x" gives 0. The upper bound keeps the cast
  // to GEOID from losing bits where long has 64.
  if (end == text || *end != L'\0' || value <= 0 || value > 0x7FFFFFFFL) return 0;
  return static_cast<GEOID>(value);
}

// The process locale's territory: LC_ALL overrides LANG, as for every locale category.
GEOID ProcessLocaleGeoId() {
  const char* name = std::getenv("LC_ALL");
  if (name == nullptr || *name == '\0') name = std::getenv("LANG");
  // The name may still be null here; that yields an empty territory and so 0.
  return GeoIdOfTerritory(TerritoryOfLocaleName(name));
}

GEOID GeoIdOf(LCID locale) {
  GEOID geo = 0;
  if (locale == LOCALE_USER_DEFAULT) geo = NationOf(HKEY_CURRENT_USER, kGeoKey);
  if (geo == 0) geo = NationOf(HKEY_USERS, std::wstring(L".DEFAULT\\") + kGeoKey);
  if (geo == 0) geo = ProcessLocaleGeoId();
  return geo != 0 ? geo : GEOID_UNITED_STATES;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  if (Locale != LOCALE_USER_DEFAULT && Locale != LOCALE_SYSTEM_DEFAULT) return Fail(ERROR_INVALID_PARAMETER);
  const bool bNumber = (LCType & LOCALE_RETURN_NUMBER) != 0;
  if ((LCType & ~LOCALE_RETURN_NUMBER) != LOCALE_IGEOID) return Fail(ERROR_INVALID_PARAMETER);
  if (cchData < 0 || (cchData > 0 && lpLCData == nullptr)) return Fail(ERROR_INVALID_PARAMETER);

  const GEOID geo = GeoIdOf(Locale);
  if (bNumber) {
    // Rounds up to whole WCHARs: one when a WCHAR has 4 bytes, two when it has 2.
    constexpr int kNeeded = static_cast<int>((sizeof(DWORD) + sizeof(WCHAR) - 1) / sizeof(WCHAR));
    if (cchData == 0) return kNeeded;
    if (cchData < kNeeded) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const DWORD value = static_cast<DWORD>(geo);
    std::memcpy(lpLCData, &value, sizeof value);
    return kNeeded;
  }
  const std::wstring text = std::to_wstring(geo);
  // One more for the terminator: 244 is three digits and needs 4.
  const int needed = static_cast<int>(text.size()) + 1;
  if (cchData == 0) return needed;
  if (cchData < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::wmemcpy(lpLCData, text.c_str(), text.size() + 1);
  return needed;
}
