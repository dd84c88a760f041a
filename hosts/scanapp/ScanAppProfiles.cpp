/*
 * Reads a whole .reg file, decodes it, fills in the SID and only then hands the text to the
 * registry loader, so an unreadable file changes no key.
 */
#include "hosts/scanapp/ScanAppProfiles.h"

#include <fstream>
#include <sstream>

#include "platform/base/Utf.h"
#include "platform/registry/RegFixture.h"

namespace lmn45::outside::scanapp {

std::wstring WithUserSid(std::wstring text, const std::wstring& sid) {
  static const std::wstring kPlaceholder = L"%SID%";
  // The search goes on behind the inserted sid, so a sid that contained %SID% could not loop
  // forever.
  for (size_t at = text.find(kPlaceholder); at != std::wstring::npos; at = text.find(kPlaceholder, at + sid.size())) {
    text.replace(at, kPlaceholder.size(), sid);
  }
  return text;
}

bool LoadProfileFile(const std::string& hostPath, const std::wstring& sid, std::wstring* error) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // An empty file counts as unreadable.
  if (!in || bytes.str().empty()) {
    if (error != nullptr) *error = L"cannot read " + platform::FromUtf8(hostPath);
    return false;
  }
  return registry::LoadRegText(WithUserSid(platform::FromUtf8(bytes.str()), sid), error);
}

}  // namespace lmn45::outside::scanapp
