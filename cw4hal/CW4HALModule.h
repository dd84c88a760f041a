// CCW4HALModule: the module object of lmn45cw4hal, one per process (AppID
// {0E9585B8-A504-4722-B024-7301AF039BDF}; string resource 100 names the project). It counts what
// keeps the module loaded (live objects and class-object locks), hands out the class object of
// Scanner_LMN45, and registers and unregisters the module per machine or, after
// DllInstall("user"), per user. The exports of the module call it.
#pragma once

#include <atomic>

#include "platform/base/Guid.h"
#include "platform/base/WinTypes.h"

class CCW4HALModule {
 public:
  static CCW4HALModule& Instance();

  // One more (or one less) thing that keeps the module loaded; the count after the change.
  LONG Lock();
  LONG Unlock();
  LONG GetLockCount() const;

  HRESULT DllCanUnloadNow() const;
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
  // Registration runs with the thread locale set to the system default and gives the caller's
  // back afterwards: script 101 (the AppID), then the class (script 102) and the type library;
  // unregistration in the opposite order, script 101 last.
  HRESULT DllRegisterServer();
  HRESULT DllUnregisterServer();
  HRESULT DllInstall(BOOL bInstall, LPCWSTR pszCmdLine);

 private:
  HRESULT UpdateRegistry(bool registering);

  std::atomic<LONG> m_nLockCnt{0};
  bool m_bPerUser = false;
};
