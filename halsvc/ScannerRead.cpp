// raw_Read of the scanner object: reads a page from the driver into the client's shared raster
// blocks and writes the Meta block of each raster block.
#include "halsvc/ZELHALScannerBase.h"

namespace lmn45::halsvc {

HRESULT CZELHALScannerBase::raw_Read(BSTR, BSTR, LONG) { return E_NOTIMPL; }

}  // namespace lmn45::halsvc
