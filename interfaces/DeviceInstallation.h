// The device installation program as the operator's tools call it: where it is staged, and
// the exit code of "lmn45devinstall --remove NAME" for a name that is no device's instance (0
// when the instance is removed, 1 when the removal fails).
#pragma once

namespace lmn45::outside {

inline constexpr wchar_t kDeviceInstaller[] = L"C:\\Program Files\\Kestrelon\\Installer\\lmn45devinstall.exe";
inline constexpr int kNoInstance = 3;

}  // namespace lmn45::outside
