/*
 * Resolves fixture names against the directory compiled in as LMN45_SCANAPP_FIXTURES and leaves
 * reading, SID replacement and failures to LoadProfileFile.
 */
#include "hosts/scanapp/testing/ProfileFixtures.h"

#include "hosts/scanapp/ScanAppProfiles.h"

namespace lmn45::outside::scanapp {

std::string ProfileFixturePath(const std::string& file) { return std::string(LMN45_SCANAPP_FIXTURES) + "/" + file; }

bool LoadProfileFixture(const std::string& file, const std::wstring& sid, std::wstring* error) {
  return LoadProfileFile(ProfileFixturePath(file), sid, error);
}

}  // namespace lmn45::outside::scanapp
