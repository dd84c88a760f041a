// Upper-casing as the "C" locale does it; the friendly name without its instance suffix.
#include "common/utils/WinUtils.h"

std::wstring ToUpperString(const std::wstring& text) {
  std::wstring upper(text);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return upper;
}

std::wstring FriendlyNameWithoutSuffix(const std::wstring& friendlyName) {
  const size_t hash = friendlyName.find(L'#');
  if (hash == std::wstring::npos || hash <= 1) return friendlyName;
  return friendlyName.substr(0, hash - 1);
}
