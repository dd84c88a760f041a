// Test support: installs the raster memory manager into the current root, as an installer
// would: the module in the maker's common-files folder and its three classes registered with
// it as their InprocServer32 (threading model Both).
#pragma once

namespace lmn45::rastermm::testing {

inline constexpr wchar_t kRasterMMPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\RasterMM\\KesRasterMM.dll";

// False when a step fails.
bool InstallRasterMemoryManager();

}  // namespace lmn45::rastermm::testing
