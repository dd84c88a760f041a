// The exports of lmn45halinproc: the module entry, the class object, the unload check, and the
// registration per machine or per user from the module's registry scripts.
#include <atomic>
#include <cwchar>
#include <string>

#include "common/diag/DiagSink.h"
#include "common/diag/DiagStarters.h"
#include "common/utils/WinUtils.h"
#include "halinproc/InProcIds.h"
#include "halinproc/ZELHALLMN45InProc.h"
#include "platform/base/WideFormat.h"
#include "platform/com/ModuleTypeLibrary.h"
#include "platform/com/Registrar.h"
#include "platform/com/TypeLib.h"
#include "platform/module/Module.h"

namespace {

std::atomic<HMODULE> g_module{nullptr};
bool g_perUser = false;  // set by DllInstall("user")

BOOL InProcEntry(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    AddCommonFilesToPath(PATH_MARKER_KESTRELON2010);
  }
  return TRUE;
}

// The module's type library (its resource TYPELIB 1), registered with the module's path.
HRESULT RegisterOwnTypeLibrary(const std::wstring& path) {
  return lmn45::com::RegisterModuleTypeLibrary(path, g_perUser);
}

HRESULT UnregisterOwnTypeLibrary() {
  // Version 1.0 has to match the one that halinproctlbgen writes into the library, or the
  // registered entry would not be found.
  return lmn45::com::UnregisterModuleTypeLibrary(LIBID_ZELHALLMN45InProcLib, 1, 0, SYS_WIN64, g_perUser);
}

// Runs both scripts for registration or unregistration with the module's replacements.
HRESULT RunScripts(bool registering) {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(GetModuleHandleW(L"lmn45halinproc.dll"), path, MAX_PATH + 1);
  // The buffer holds MAX_PATH + 1 = 261 characters. GetModuleFileNameW returns 0 on failure and
  // the buffer size when it cuts the path, so 260 is the longest length accepted and 261 means
  // truncated.
  if (length == 0 || length > MAX_PATH) return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
  lmn45::com::Registrar registrar;
  registrar.SetPerUser(g_perUser);
  registrar.AddReplacement(L"APPID", INPROC_APPID);
  registrar.AddReplacement(L"SHORT_NAME", INPROC_SHORT_NAME);
  registrar.AddReplacement(L"HAL_CLSID", INPROC_CLSID_TEXT);
  registrar.AddReplacement(L"TLB_ID", INPROC_TLB_ID);
  registrar.AddReplacement(L"MODULE", std::wstring(path, length));
  registrar.AddReplacement(L"ZEL_MODULE_CATEGORY_ID", ZEL_MODULE_CATEGORY_ID);
  registrar.AddReplacement(L"QB_INPROC_NAME", QB_INPROC_NAME);
  // The handle stored at process attach: the registry scripts are resources of this module, not of
  // the host program.
  HMODULE module = g_module.load();
  HRESULT hr = S_OK;
  for (UINT id : {IDR_INPROC_APPID, IDR_ZELHALLMN45INPROC}) {
    HRESULT step = registering ? registrar.ResourceRegister(module, id) : registrar.ResourceUnregister(module, id);
    if (FAILED(step)) {
      // Registration stops at the first failed script. Unregistration goes on, so that one failed
      // script does not keep the other's entries in place, and remembers the last failure.
      if (registering) return step;
      hr = step;
    }
  }
  // Reached in unregistration even after a failed script, whose error then outranks the library's
  // result.
  HRESULT library = registering ? RegisterOwnTypeLibrary(std::wstring(path, length)) : UnregisterOwnTypeLibrary();
  return FAILED(hr) ? hr : library;
}

}  // namespace

LMN45_MODULE_ENTRY(InProcEntry)

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  // C++ exceptions must not cross the COM boundary, so one thrown here becomes E_UNEXPECTED.
  try {
    StartDeliverableDiagSink(QB_INPROC_NAME);
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(rclsid, CLSID_ZELHALLMN45InProc)) return CLASS_E_CLASSNOTAVAILABLE;
    return InProcClassFactory()->QueryInterface(riid, ppv);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() {
  if (InProcModuleLocks() != 0) return S_FALSE;
  try {
    // S_OK lets the host unload the module, and a sink thread still running its code would then
    // crash, so the thread is stopped first.
    StopDiagSinkThread();
  } catch (...) {
  }
  return S_OK;
}

extern "C" LMN45_EXPORT HRESULT DllRegisterServer() {
  try {
    return RunScripts(true);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllUnregisterServer() {
  try {
    return RunScripts(false);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" LMN45_EXPORT HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine) {
  // Set before either branch, since the registrar and the type library calls both read it. Case is
  // ignored, so "USER" counts too; regsvr32 passes the text after /i: here.
  if (pszCmdLine && _wcsicmp(pszCmdLine, L"user") == 0) g_perUser = true;
  if (!bInstall) return DllUnregisterServer();
  HRESULT hr = DllRegisterServer();
  // Takes back what a partly done registration wrote; the caller still gets the registration's
  // error, not the result of this step.
  if (FAILED(hr)) DllUnregisterServer();
  return hr;
}
