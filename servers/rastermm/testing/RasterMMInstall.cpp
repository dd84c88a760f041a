/*
 * Places the module first, then registers its three classes under the same path; the chain stops
 * at the first step that fails, and what was done before it is not undone.
 */
#include "servers/rastermm/testing/RasterMMInstall.h"

#include "servers/rastermm/RasterMM.h"
#include "servers/testing/InstallModule.h"

namespace lmn45::rastermm::testing {

bool InstallRasterMemoryManager() {
  using lmn45::outside::testing::RegisterInprocServer;
  return lmn45::outside::testing::PlaceModule(LMN45_KESRASTERMM_MODULE, kRasterMMPath) &&
         RegisterInprocServer(CLSID_VBuffer, kRasterMMPath, L"VBuffer") &&
         RegisterInprocServer(CLSID_RasterBlocks, kRasterMMPath, L"RasterBlocks") &&
         RegisterInprocServer(CLSID_RasterBlockDescriptor, kRasterMMPath, L"RasterBlock Descriptor");
}

}  // namespace lmn45::rastermm::testing
