/*
 * Looks a deliverable up in the starter table by exact, case-sensitive name and starts its sink
 * under the module name found there.
 */
#include "common/diag/DiagStarters.h"

#include <cwchar>

#include "common/diag/DiagSink.h"

const wchar_t* DiagModuleNameOf(const wchar_t* deliverable) {
  if (!deliverable) return nullptr;
  for (const DiagSinkStarter& starter : DIAG_SINK_STARTERS) {
    if (std::wcscmp(starter.deliverable, deliverable) == 0) return starter.moduleName;
  }
  return nullptr;
}

void StartDeliverableDiagSink(const wchar_t* deliverable) {
  if (const wchar_t* moduleName = DiagModuleNameOf(deliverable)) StartDiagSinkThread(DIAG_VENDOR_KEY, moduleName);
}

// The table gives "LMN45" for this deliverable.
void StartDiagSinkThread() { StartDiagSinkThread(DIAG_VENDOR_KEY, DiagModuleNameOf(L"lmn45lld")); }
