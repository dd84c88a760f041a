/*
 * Does the work behind the DLL entry points: the unload answer, the class object and the
 * registration. Lock and Unlock move one atomic count, and DllCanUnloadNow agrees to unloading
 * only at zero. Both registration directions go through UpdateRegistry, which fills a Registrar
 * with the replacement values and then runs the scripts and the type library step. DllInstall sets
 * the per-user flag first, because those steps read it.
 */
#include "cw4hal/CW4HALModule.h"

#include <cwchar>
#include <string>

#include "cw4hal/CW4Ids.h"
#include "cw4hal/LMN45_Scanner.h"
#include "platform/base/WideFormat.h"
#include "platform/com/ModuleTypeLibrary.h"
#include "platform/com/Registrar.h"
#include "platform/locale/CodePage.h"
#include "platform/module/Module.h"

namespace {

// Uses its own address to find the module that contains this code, whichever program loaded it.
HMODULE OwnModule() { return lmn45::module::ModuleFromAddress(reinterpret_cast<const void*>(&OwnModule)); }

// The caller's thread locale, restored when the registration ends.
class SystemThreadLocale {
 public:
  SystemThreadLocale() : m_saved(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemThreadLocale() { SetThreadLocale(m_saved); }

 private:
  LCID m_saved;
};

HRESULT RunScript(lmn45::com::Registrar& registrar, UINT id, bool registering) {
  return registering ? registrar.ResourceRegister(OwnModule(), id) : registrar.ResourceUnregister(OwnModule(), id);
}

}  // namespace

CCW4HALModule& CCW4HALModule::Instance() {
  static CCW4HALModule module;
  return module;
}

LONG CCW4HALModule::Lock() { return ++m_nLockCnt; }
LONG CCW4HALModule::Unlock() { return --m_nLockCnt; }
LONG CCW4HALModule::GetLockCount() const { return m_nLockCnt.load(); }

HRESULT CCW4HALModule::DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT CCW4HALModule::DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_Scanner_LMN45)) return CLASS_E_CLASSNOTAVAILABLE;
  return ScannerClassFactory()->QueryInterface(riid, ppv);
}

HRESULT CCW4HALModule::UpdateRegistry(bool registering) {
  SystemThreadLocale locale;
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(GetModuleHandleW(CW4HAL_MODULE_FILE), path, MAX_PATH + 1);
  // Zero means the call failed. A path that does not fit is cut and the full buffer size of
  // MAX_PATH + 1 is returned, so any length above MAX_PATH is refused.
  if (length == 0 || length > MAX_PATH) return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
  lmn45::com::Registrar registrar;
  registrar.SetPerUser(m_bPerUser);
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
    if (SUCCEEDED(hr)) hr = lmn45::com::RegisterModuleTypeLibrary(std::wstring(path, length), m_bPerUser);
    return hr;
  }
  // Unlike registration, which stops at the first error, removal runs all three steps and returns
  // the first failure, so one missing entry does not keep the others registered.
  HRESULT hr = lmn45::com::UnregisterModuleTypeLibrary(LIBID_LMN45CW4HALLib, 1, 0, SYS_WIN32, m_bPerUser);
  HRESULT step = RunScript(registrar, IDR_SCANNER_LMN45, false);
  if (SUCCEEDED(hr)) hr = step;
  step = RunScript(registrar, IDR_CW4HAL_APPID, false);
  return SUCCEEDED(hr) ? step : hr;
}

HRESULT CCW4HALModule::DllRegisterServer() { return UpdateRegistry(true); }
HRESULT CCW4HALModule::DllUnregisterServer() { return UpdateRegistry(false); }

HRESULT CCW4HALModule::DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  m_bPerUser = pszCmdLine && _wcsicmp(pszCmdLine, L"user") == 0;
  if (!bInstall) return DllUnregisterServer();
  HRESULT hr = DllRegisterServer();
  // Undoes a partial registration under the same per-user setting; its result is dropped so that
  // the caller sees the original error.
  if (FAILED(hr)) DllUnregisterServer();
  return hr;
}
