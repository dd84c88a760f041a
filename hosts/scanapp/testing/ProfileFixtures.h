// The console user's scanning-application profiles as registry fixtures (hosts/scanapp/
// fixtures/*.reg), loaded into the current root for a user's SID:
//   ConsoleUserProfiles.reg    Locale 00000409 and twelve event profiles of the first scanner
//   LocaleChinesePrc.reg       Locale 00000804 (over the first)
//   LocaleChineseHongKong.reg  Locale 00000C04 (over the first)
//   LongProfileName.reg        a first event profile with a 260-character name (over the first)
#pragma once

#include <string>

namespace lmn45::outside::scanapp {

// The host path of a fixture file.
std::string ProfileFixturePath(const std::string& file);
// Loads it into the registry of the current root; false with the reason in *error.
bool LoadProfileFixture(const std::string& file, const std::wstring& sid, std::wstring* error = nullptr);

}  // namespace lmn45::outside::scanapp
