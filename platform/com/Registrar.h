// The registrar: runs registry scripts of the ATL form, kept as module resources of type
// "REGISTRY" (UTF-8 text, or UTF-16LE with a byte-order mark), for registration and for
// unregistration.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove '%HAL_CLSID%' = s 'Name Class'
//           {
//               val AppID = s '%APPID%'
//               LocalServer32 = s '%MODULE%'
//           }
//       }
//   }
//
// A key is a name (bare, or in single quotes where '' stands for one quote) with an optional
// default value (= s 'text', = d 'number', = b 'hex bytes') and an optional block of subkeys
// and values (val name = s|d|b|m '...'). Before the name: NoRemove (never removed by
// unregistration, its subkeys are still visited), ForceRemove (registration first deletes the
// key with its subtree; unregistration removes it with its subtree) or Delete (registration
// deletes the key; unregistration leaves it). Other keys are created by registration and
// removed with their subtree by unregistration. %NAME% is replaced by the replacement NAME
// (%% is one percent sign); an unknown replacement fails the script.
//
// Roots: HKCR (HKLM\Software\Classes, or HKCU\Software\Classes for per-user registration),
// HKCU, HKLM and HKU. Errors: DISP_E_EXCEPTION for a script that does not parse (nothing is
// written then), the registry's error as an HRESULT otherwise.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#ifndef DISP_E_EXCEPTION
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
#endif

namespace lmn45::com {

class Registrar {
 public:
  HRESULT AddReplacement(const std::wstring& key, const std::wstring& item);
  HRESULT ClearReplacements();
  // HKCR goes to HKCU\Software\Classes (per user) or HKLM\Software\Classes (per machine).
  void SetPerUser(bool perUser) { m_perUser = perUser; }

  HRESULT StringRegister(const std::wstring& script) { return Run(script, true); }
  HRESULT StringUnregister(const std::wstring& script) { return Run(script, false); }
  // The script of resource id (type "REGISTRY") of module; HRESULT_FROM_WIN32 of the
  // resource lookup when it has none.
  HRESULT ResourceRegister(HMODULE module, UINT id) { return RunResource(module, id, true); }
  HRESULT ResourceUnregister(HMODULE module, UINT id) { return RunResource(module, id, false); }

 private:
  HRESULT Run(const std::wstring& script, bool registering);
  HRESULT RunResource(HMODULE module, UINT id, bool registering);

  std::map<std::wstring, std::wstring> m_replacements;  // names compared case-insensitively
  bool m_perUser = false;
};

}  // namespace lmn45::com
