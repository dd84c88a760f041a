// Where the per-user, per-scanner NotAsking value lives: the integer "NotAsking" under
// "HKEY_CURRENT_USER\Software\Kestrelon\FWUpdater\" followed by the scanner's friendly name
// without its instance suffix, stored as a 32-bit unsigned value.
#pragma once

#include <string>

std::wstring NotAskingKeyPath(const std::wstring& friendlyNameWithoutSuffix);
// The value; 0 when the key or the value is missing or not a number.
int ReadNotAsking(const std::wstring& friendlyNameWithoutSuffix);
void WriteNotAsking(const std::wstring& friendlyNameWithoutSuffix, int value);
