// The two exports of lmn45lld and its attach and detach steps.
#include "common/utils/WinUtils.h"
#include "interfaces/LLDExports.h"
#include "lld/driver/ModuleControl.h"
#include "platform/module/Module.h"

namespace {

BOOL DriverEntry(HMODULE, DWORD reason, LPVOID) {
  // The unload steps run with the module's statics (see ModuleControl.cpp), before they go.
  if (reason == DLL_PROCESS_ATTACH) AddCommonFilesToPath(L"Kestrelon2010");
  return TRUE;
}

}  // namespace

LMN45_MODULE_ENTRY(DriverEntry)

extern "C" LMN45_EXPORT BOOL Control(void* pvDevHandle, DWORD dwControlCode, const wchar_t* strIn, BSTR* pstrOut,
                                     BYTE* pIn, size_t stSizeIn, BYTE* pOut, size_t* pstActualSizeOut,
                                     BSTR* pstrResult) {
  try {
    return ControlImpl(pvDevHandle, dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstActualSizeOut, pstrResult);
  } catch (...) {
    return FALSE;
  }
}

extern "C" LMN45_EXPORT BOOL Read(void* pvDevHandle, BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                                  DWORD* pdwBoundary) {
  try {
    return ReadImpl(pvDevHandle, pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
  } catch (...) {
    return FALSE;
  }
}
