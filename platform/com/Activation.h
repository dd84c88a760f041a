// Object creation: CoGetClassObject and CoCreateInstance, and the process's table of class
// objects registered with CoRegisterClassObject.
//
// A class is found, in this order: a class object registered in this process for a matching
// context; a class built into the stand-in (the Global Interface Table); for
// CLSCTX_INPROC_SERVER, the module that HKCR\CLSID\{clsid}\InprocServer32 names (its default
// value, a Windows path), loaded with LoadLibraryW and asked through its DllGetClassObject
// export; for CLSCTX_LOCAL_SERVER, the local-server activator once one is installed. Nothing
// found: REGDB_E_CLASSNOTREG. Loaded server modules stay loaded until CoFreeUnusedLibraries
// finds that their DllCanUnloadNow answers S_OK.
#pragma once

#include "platform/com/Unknown.h"

#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u
#define REGCLS_MULTI_SEPARATE 2u
#define REGCLS_SUSPENDED 4u

struct COSERVERINFO;  // remote activation is not offered; pass null

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Registers a class object for this process (AddRef'd until revoked). The cookie is never 0.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
// E_INVALIDARG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD dwRegister);

// Frees every loaded server module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

namespace lmn45::com {

// Reaches a class served by another process: answers the class object's riid interface for
// clsid in *ppv, or REGDB_E_CLASSNOTREG when no local server offers the class.
typedef HRESULT (*LocalServerActivator)(REFCLSID clsid, REFIID riid, void** ppv);
// Installs the activator that CLSCTX_LOCAL_SERVER requests go to (null removes it).
void SetLocalServerActivator(LocalServerActivator activator);

}  // namespace lmn45::com
