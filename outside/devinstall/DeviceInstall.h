// The device installation of the maker's installer, as the plug-and-play stand-in calls it
// when a scanner of the model arrives: the staged lmn45halsvc is placed under the name that
// the device key's HAL_PATH gives, run with "-Service" (which registers it and creates its
// service) and the service is started. A device that comes back keeps its instance: its
// service is only started (when it is not running).
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::outside {

// Where the build stages the service program and this installer.
inline constexpr wchar_t kStagedHalService[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc.exe";
inline constexpr wchar_t kDeviceInstaller[] = L"C:\\Program Files\\Kestrelon\\Installer\\lmn45devinstall.exe";

// ERROR_SUCCESS, ERROR_NOT_FOUND for an interface without a device key of the model, or the
// error of the step that failed (the registration's exit code for "-Service").
DWORD InstallDeviceService(const std::wstring& interfacePath);

}  // namespace lmn45::outside
