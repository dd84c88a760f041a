// Internal to the COM stand-in: in-process server modules named by the registry.
#pragma once

#include "platform/com/Unknown.h"

namespace lmn45::com::detail {

// The riid class object of clsid from the module that HKCR\CLSID\{clsid}\InprocServer32 names.
// REGDB_E_CLASSNOTREG when the class has no such entry; the module's load failure as an HRESULT
// (HRESULT_FROM_WIN32 of LoadLibraryW's error); CO_E_ERRORINDLL when it lacks DllGetClassObject.
HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// FreeLibrary for every loaded server whose DllCanUnloadNow answers S_OK.
void FreeUnusedInprocServers();

}  // namespace lmn45::com::detail
