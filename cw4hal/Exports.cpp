// The exports of lmn45cw4hal: the class object, the unload check, and the registration per
// machine or per user from the module's registry scripts and type library. Registration runs
// with the thread locale set to the system default and gives the caller's back afterwards.
#include <cwchar>
#include <string>

#include "cw4hal/CW4Ids.h"
#include "cw4hal/LMN45_Scanner.h"
#include "platform/base/WideFormat.h"
#include "platform/com/ModuleTypeLibrary.h"
#include "platform/com/Registrar.h"
#include "platform/com/TypeLib.h"
#include "platform/locale/CodePage.h"
#include "platform/module/Module.h"

namespace {

bool g_perUser = false;  // set by DllInstall("user")

HMODULE OwnModule() { return lmn45::module::ModuleFromAddress(reinterpret_cast<const void*>(&OwnModule)); }

// The caller's thread locale, restored when the registration ends.
class SystemThreadLocale {
 public:
  SystemThreadLocale() : m_saved(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemThreadLocale() { SetThreadLocale(m_saved); }

 private:
  LCID m_saved;
};

HRESULT RegisterOwnTypeLibrary(const std::wstring& path) {
  return lmn45::com::RegisterModuleTypeLibrary(path, g_perUser);
}

HRESULT UnregisterOwnTypeLibrary() {
  return lmn45::com::UnregisterModuleTypeLibrary(LIBID_LMN45CW4HALLib, 1, 0, SYS_WIN32, g_perUser);
}

HRESULT RunScript(lmn45::com::Registrar& registrar, UINT id, bool registering) {
  return registering ? registrar.ResourceRegister(OwnModule(), id) : registrar.ResourceUnregister(OwnModule(), id);
}

// Registration: script 101, then the class (script 102) and the type library; unregistration in
// the opposite order, script 101 last.
HRESULT Register(bool registering) {
  SystemThreadLocale locale;
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(GetModuleHandleW(CW4HAL_MODULE_FILE), path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
  lmn45::com::Registrar registrar;
  registrar.SetPerUser(g_perUser);
  registrar.AddReplacement(L"APPID", CW4HAL_APPID);
  registrar.AddReplacement(L"QB_CW4HAL_NAME", QB_CW4HAL_NAME);
  registrar.AddReplacement(L"SHORT_NAME", CW4HAL_SHORT_NAME);
  registrar.AddReplacement(L"CW4HAL_CLSID", CW4HAL_CLSID_TEXT);
  registrar.AddReplacement(L"TLB_ID", CW4HAL_TLB_ID);
  registrar.AddReplacement(L"MODULE", std::wstring(path, length));
  registrar.AddReplacement(L"CW4_MODULE_CATEGORY_ID", CW4_MODULE_CATEGORY_ID);
  if (registering) {
    HRESULT hr = RunScript(registrar, IDR_CW4HAL_APPID, true);
    if (SUCCEEDED(hr)) hr = RunScript(registrar, IDR_SCANNER_LMN45, true);
    if (SUCCEEDED(hr)) hr = RegisterOwnTypeLibrary(std::wstring(path, length));
    return hr;
  }
  HRESULT hr = UnregisterOwnTypeLibrary();
  HRESULT step = RunScript(registrar, IDR_SCANNER_LMN45, false);
  if (SUCCEEDED(hr)) hr = step;
  step = RunScript(registrar, IDR_CW4HAL_APPID, false);
  return SUCCEEDED(hr) ? step : hr;
}

}  // namespace

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_Scanner_LMN45)) return CLASS_E_CLASSNOTAVAILABLE;
  return ScannerClassFactory()->QueryInterface(riid, ppv);
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() {
  return CLMN45_Scanner::LiveObjects() == 0 && ScannerServerLocks() == 0 ? S_OK : S_FALSE;
}

extern "C" LMN45_EXPORT HRESULT DllRegisterServer() {
  try {
    return Register(true);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllUnregisterServer() {
  try {
    return Register(false);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  g_perUser = pszCmdLine && _wcsicmp(pszCmdLine, L"user") == 0;
  if (!bInstall) return DllUnregisterServer();
  HRESULT hr = DllRegisterServer();
  if (FAILED(hr)) DllUnregisterServer();
  return hr;
}
