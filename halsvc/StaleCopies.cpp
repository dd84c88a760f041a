// Device events of the still-image class as the own scanner sees them.
#include "halsvc/ZELHALScannerBase.h"

namespace lmn45::halsvc {

void CZELHALScannerBase::DeviceEvent(DWORD, const std::wstring&) {}

}  // namespace lmn45::halsvc
