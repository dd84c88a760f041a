// Object creation: CoGetClassObject and CoCreateInstance, and the process's table of class
// objects registered with CoRegisterClassObject.
//
// A class is found, in this order: a class object registered in this process for a matching
// context; a class built into the stand-in (the Global Interface Table); for
// CLSCTX_INPROC_SERVER, the module that HKCR\CLSID\{clsid}\InprocServer32 names (its default
// value, a Windows path), loaded with LoadLibraryW and asked through its DllGetClassObject
// export; for CLSCTX_LOCAL_SERVER, the process that serves the class (LocalActivation.h).
// Nothing found: REGDB_E_CLASSNOTREG. Loaded server modules stay loaded until CoFreeUnusedLibraries
// finds that their DllCanUnloadNow answers S_OK.
#pragma once

#include "platform/com/Unknown.h"

#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u
#define REGCLS_MULTI_SEPARATE 2u
#define REGCLS_SUSPENDED 4u

#define CO_E_OBJISREG ((HRESULT)0x800401FCu)
#define CO_E_WRONG_SERVER_IDENTITY ((HRESULT)0x80004015u)

struct COSERVERINFO;  // remote activation is not offered; pass null

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Registers a class object for this process (AddRef'd until revoked). The cookie is never 0.
// With CLSCTX_LOCAL_SERVER other processes reach it too (LocalServer.h): at once, or after
// CoResumeClassObjects when flags hold REGCLS_SUSPENDED. Every class serves any number of
// clients (REGCLS_MULTIPLEUSE; no caller here registers a single-use class). A class is offered
// by one registration in the root at a time: while another one (of any process) offers it,
// offering it fails with CO_E_OBJISREG: here nothing is registered then, and after
// CoResumeClassObjects the class stays registered but not offered. A user who may not serve
// the class (ClassServers.h) is refused with CO_E_WRONG_SERVER_IDENTITY.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
// E_INVALIDARG for an unknown cookie. Other processes cannot reach the class any more; the
// objects they already hold go on working.
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Offers every class registered with REGCLS_SUSPENDED to other processes; CO_E_OBJISREG when
// another registration offers one of them.
HRESULT CoResumeClassObjects();
// Stops offering the classes to other processes until the next CoResumeClassObjects.
HRESULT CoSuspendClassObjects();

// Frees every loaded server module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
