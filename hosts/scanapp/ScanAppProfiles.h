// The scanning application's profile keys of a user, written from a .reg text in which %SID%
// stands for the user's SID string (hosts/scanapp/fixtures holds such files).
#pragma once

#include <string>

namespace lmn45::outside::scanapp {

// The text with every %SID% replaced by sid.
std::wstring WithUserSid(std::wstring text, const std::wstring& sid);
// Reads the file (host path, UTF-8), fills in sid and loads it into the registry of the current
// root; false with the reason in *error.
bool LoadProfileFile(const std::string& hostPath, const std::wstring& sid, std::wstring* error = nullptr);

}  // namespace lmn45::outside::scanapp
