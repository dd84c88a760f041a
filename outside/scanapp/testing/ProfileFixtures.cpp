/*
 * Reads registry fixture files for tests, puts the caller's SID in place of each placeholder and
 * passes the text to the registry loader.
 */
#include "outside/scanapp/testing/ProfileFixtures.h"

#include <fstream>
#include <sstream>

#include "platform/base/Utf.h"
#include "platform/registry/RegFixture.h"

namespace lmn45::outside::scanapp {

std::string ProfileFixturePath(const std::string& file) { return std::string(LMN45_SCANAPP_FIXTURES) + "/" + file; }

std::wstring ProfileFixtureText(const std::string& file, const std::wstring& sid) {
  std::ifstream in(ProfileFixturePath(file), std::ios::binary);
  if (!in) return L"";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::wstring text = platform::FromUtf8(bytes.str());
  static const std::wstring kPlaceholder = L"%SID%";
  // The search resumes after the inserted SID, so the replacement is never scanned again and the
  // loop ends even if sid contains the placeholder.
  for (size_t at = text.find(kPlaceholder); at != std::wstring::npos; at = text.find(kPlaceholder, at + sid.size())) {
    text.replace(at, kPlaceholder.size(), sid);
  }
  return text;
}

bool LoadProfileFixture(const std::string& file, const std::wstring& sid, std::wstring* error) {
  std::wstring text = ProfileFixtureText(file, sid);
  // An unreadable file and an empty one both arrive as empty text and stop here, before the loader
  // runs.
  if (text.empty()) {
    if (error != nullptr) *error = L"cannot read the fixture";
    return false;
  }
  return registry::LoadRegText(text, error);
}

}  // namespace lmn45::outside::scanapp
