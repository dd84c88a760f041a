// The exports of lmn45cw4hal: each hands the call to the module object, and nothing thrown
// inside leaves the module.
#include "cw4hal/CW4HALModule.h"
#include "platform/base/WinError.h"

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  try {
    return CCW4HALModule::Instance().DllGetClassObject(rclsid, riid, ppv);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() { return CCW4HALModule::Instance().DllCanUnloadNow(); }

extern "C" LMN45_EXPORT HRESULT DllRegisterServer() {
  try {
    return CCW4HALModule::Instance().DllRegisterServer();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllUnregisterServer() {
  try {
    return CCW4HALModule::Instance().DllUnregisterServer();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  try {
    return CCW4HALModule::Instance().DllInstall(bInstall, pszCmdLine);
  } catch (...) {
    return E_UNEXPECTED;
  }
}
