// The exports of the raster memory manager's module: the class objects of VBuffer,
// RasterBlocks and RasterBlock Descriptor, and whether the module may be unloaded.
#include "outside/InprocClassFactory.h"
#include "outside/rastermm/RasterBlockDescriptor.h"
#include "outside/rastermm/RasterBlocks.h"
#include "outside/rastermm/VBuffer.h"

namespace lmn45::rastermm {
namespace {

lmn45::outside::InprocClassFactory<CVBuffer> g_vbufferFactory;
lmn45::outside::InprocClassFactory<CRasterBlocks> g_rasterBlocksFactory;
lmn45::outside::InprocClassFactory<CRasterBlockDescriptor> g_descriptorFactory;

}  // namespace
}  // namespace lmn45::rastermm

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  using namespace lmn45::rastermm;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(rclsid, CLSID_VBuffer)) return g_vbufferFactory.QueryInterface(riid, ppv);
  if (IsEqualGUID(rclsid, CLSID_RasterBlocks)) return g_rasterBlocksFactory.QueryInterface(riid, ppv);
  if (IsEqualGUID(rclsid, CLSID_RasterBlockDescriptor)) return g_descriptorFactory.QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() {
  return lmn45::rastermm::LiveObjects().load() == 0 && lmn45::outside::ServerLocks().load() == 0 ? S_OK : S_FALSE;
}
