// Stale copies of the service and of the device's TWAIN data sources: files that the device
// installation placed for devices that no device key names any more, removed when a scanner of
// this model arrives.
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// How long an unregistration ("-UnregServer") of a stale copy may run before it is ended.
inline constexpr DWORD kUnregServerWaitMs = 30000;

// True when some device key of the still-image class has the value valueName (REG_SZ, or
// REG_EXPAND_SZ expanded, at most 259 characters) equal to path, both lower-cased.
bool IsPathReferenced(const wchar_t* valueName, const std::wstring& path);

// Whether an arrival of interfaceName starts the clean-up for the service at modulePath whose
// device is symbolicName: the same vendor and product ids; a name with "ROOT" or "root" by the
// ImagingDeviceID test, else by the ids, which such a name does not carry.
bool ArrivalStartsCleanUp(const std::wstring& interfaceName, const std::wstring& symbolicName,
                          const std::wstring& modulePath);

// The clean-up for the folder name dir (the folder of the running executable, "LMN45"): the
// service copies under program files\Kestrelon\dir, the TWAIN sources under the Windows
// folder's twain_32\dir and twain_64\dir.
void CleanUpStaleCopies(CLogClient& log, const std::wstring& dir);

// The last component of the folder that holds a Windows path's file ("LMN45"), empty when none.
std::wstring ExecutableFolderName(const std::wstring& modulePath);

}  // namespace lmn45::halsvc
