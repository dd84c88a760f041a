// The own scanner's worker: button polling and the buttons switch.
#include "halsvc/ZELHALScannerBase.h"

namespace lmn45::halsvc {

DWORD CZELHALScannerBase::WorkerBody() { return 0; }
void CZELHALScannerBase::SetButtonsEnabled(bool enabled) { m_bButtonsEnabled = enabled; }
DWORD CZELHALScannerBase::ReadDisableButtons(const std::wstring&) { return 0; }

}  // namespace lmn45::halsvc
