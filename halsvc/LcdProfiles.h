// The console user's scan profiles on the device's LCD: the text built from the scanning
// application's profile keys of the console user, and the process-wide copy of the last text
// the driver accepted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The driver takes at most this many characters for one LCD text.
inline constexpr size_t kLcdTextMaxChars = 127;
inline constexpr DWORD kLcdProfileSubkeys = 9;
inline constexpr DWORD kLcdStoreProfiles = 2;

// The cached LCD profile text, shared by the own scanner's worker (which sends profile texts)
// and the main thread (code 33 sends the ready text and clears it). Every access holds one
// lock; each clear starts a new generation, so that a text sent before a clear is not kept
// over the ready text that the clear stands for.
struct CachedLcdText {
  std::wstring text;
  uint64_t generation = 0;
};
CachedLcdText CachedLcdProfileText();
// Stores text when the cache was not cleared since `generation` was read; true when stored.
bool SetCachedLcdProfileText(const std::wstring& text, uint64_t generation);
void ClearLcdProfileText();

// The console user's LCD profile text: "\t\t", then per event profile (the first nine subkeys
// of EventProfiles, a subkey without a Name counts) its name, "\t", its scan profile's name
// (":Ready" without one) and "\t\t", each name cut to kLcdTextMaxChars. *langId: the user's
// Locale read as hexadecimal, 0 without one.
std::wstring BuildLcdProfileText(const std::wstring& friendlyName, WORD* langId);
// The LCD language the driver is told for a LANGID: Chinese (low byte 4) becomes 2052 for
// 0x0804 and 0x1004 and 1028 otherwise; others stay.
WORD LcdLanguageOf(WORD langId);
// CurrentUserSID under HKLM "SOFTWARE\Kestrelon\ZEL"; when empty and the shell runs, the
// session launcher's "UserSID" from the console session.
std::wstring GetConsoleUserSid();
// Winlogon's Shell value: no value, or a running process with that executable name (compared
// upper-cased).
bool IsShellRunning();

}  // namespace lmn45::halsvc
