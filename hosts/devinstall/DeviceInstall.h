// The device installation of the maker's installer, as the plug-and-play stand-in calls it
// when a scanner of the model arrives: the staged lmn45halsvc is placed under the name that
// the device key's HAL_PATH gives, run with "-Service" (which registers it and creates its
// service) and the service is started; the device's TWAIN data source is placed where the
// device key's TWAIN_DS_PATH names it. A device that comes back keeps its instance: its
// service is only started (when it is not running). An instance that the operator deletes is
// removed whole: its service, its registration and its copy. The modules that hosts of the HAL create in
// their own process, the in-process HAL and the raster memory manager, are registered with
// every installation.
#pragma once

#include <string>

#include "interfaces/DeviceInstallation.h"
#include "platform/base/WinTypes.h"

namespace lmn45::outside {

// Where the build stages the service program (and this installer: kDeviceInstaller).
inline constexpr wchar_t kStagedHalService[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc.exe";
// The installer's 32-bit copy (staged by the 32-bit tree), which registers the x86 modules in
// a real 32-bit process; without it this installer does so in a child marked 32-bit.
inline constexpr wchar_t kDeviceInstallerX86[] = L"C:\\Program Files\\Kestrelon\\Installer\\x86\\lmn45devinstall.exe";
// Where the build stages the in-process modules that the installation registers.
inline constexpr wchar_t kInprocHal[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halinproc.dll";
// The in-process HAL's x86 copy, for 32-bit hosts (the firmware updater, the device's TWAIN
// source), and the raster memory manager's x86 copy that it reads through; each registered in
// the 32-bit view when it is staged.
inline constexpr wchar_t kInprocHalX86[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45halinproc.dll";
inline constexpr wchar_t kRasterMemoryManager[] =
    L"C:\\Program Files\\Common Files\\Kestrelon\\RasterMM\\KesRasterMM.dll";
inline constexpr wchar_t kRasterMemoryManagerX86[] =
    L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\RasterMM\\KesRasterMM.dll";
// Where the 32-bit tree stages the device's TWAIN data source.
inline constexpr wchar_t kStagedTwainSource[] = L"C:\\Windows\\twain_32\\LMN45\\LMN45.ds";

// ERROR_SUCCESS, ERROR_NOT_FOUND for an interface without a device key of the model, or the
// error of the step that failed (the registration's exit code for "-Service").
DWORD InstallDeviceService(const std::wstring& interfacePath);
// Removes the HAL service instance of that name as a copy that goes is removed: the copy runs
// "-UnregServer" (its service is stopped and deleted, its registration removed), then the copy
// is deleted. The device key stays, so the scanner's next arrival installs the instance again.
// ERROR_SUCCESS, ERROR_NOT_FOUND when no device key's HAL_PATH names a copy of that name, or
// the unregistration's failure.
DWORD RemoveDeviceService(const std::wstring& serviceName);
// Places the staged TWAIN data source at the TWAIN_DS_PATH of device key number: ERROR_SUCCESS,
// ERROR_NOT_FOUND without that value, ERROR_FILE_NOT_FOUND when nothing is staged.
DWORD PlaceTwainSource(const std::wstring& number);

// Registers one in-process module through its DllRegisterServer: S_OK, or the failure (the
// module's own, or that of loading it).
HRESULT RegisterModule(const std::wstring& windowsPath);
// The same in a 32-bit process (this installer, started with "--register-32 <path>"), so that
// the module registers itself in the 32-bit view: S_OK, or E_FAIL with the failure on stderr.
HRESULT RegisterModule32(const std::wstring& windowsPath);

}  // namespace lmn45::outside
