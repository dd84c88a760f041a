/*
 * Reads and writes one per-user number in the registry; both functions build the key path from the
 * scanner's name in the same way, so a value is found again under the name it was written for.
 */
#include "fwupdate/NotAskingStore.h"

#include "platform/registry/RegSettings.h"

namespace {

constexpr wchar_t kNotAsking[] = L"NotAsking";

}  // namespace

std::wstring NotAskingKeyPath(const std::wstring& friendlyNameWithoutSuffix) {
  return L"HKEY_CURRENT_USER\\Software\\Kestrelon\\FWUpdater\\" + friendlyNameWithoutSuffix;
}

int ReadNotAsking(const std::wstring& friendlyNameWithoutSuffix) {
  return lmn45::registry::RegistrySettings(NotAskingKeyPath(friendlyNameWithoutSuffix)).ValueInt(kNotAsking, 0);
}

void WriteNotAsking(const std::wstring& friendlyNameWithoutSuffix, int value) {
  lmn45::registry::RegistrySettings(NotAskingKeyPath(friendlyNameWithoutSuffix))
      .SetValueDword(kNotAsking, static_cast<DWORD>(value));
}
