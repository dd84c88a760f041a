// The diagnostics-configuration server's class, interfaces and change event, as its clients
// call them. The interfaces are dual: the vtable slots after IDispatch's seven methods are in
// the server's order; a slot that no client of this suite calls is kept as a placeholder so
// that the later slots stay where they are. Each raw_ method has a wrapper that raises a
// failing HRESULT as _com_error.
#pragma once

#include <string>

#include "platform/base/Bstr.h"
#include "platform/com/Com.h"

// {45B835A2-13B9-4254-BD73-7B7607B19E19}
inline constexpr CLSID CLSID_KesDiagConfig = {0x45B835A2, 0x13B9, 0x4254, {0xBD, 0x73, 0x7B, 0x76, 0x07, 0xB1, 0x9E, 0x19}};
// {4910CBCE-26EA-46C2-A5AB-E5C79E66DAA0}: the outgoing dispatch interface of the server.
inline constexpr IID DIID__IKesDiagConfigEvents = {0x4910CBCE, 0x26EA, 0x46C2, {0xA5, 0xAB, 0xE5, 0xC7, 0x9E, 0x66, 0xDA, 0xA0}};
// The event of _IKesDiagConfigEvents: the configuration changed (no parameters, result a long).
inline constexpr DISPID DISPID_KESDIAGCONFIG_CHANGED = 1;

// The list of feature names that GetModuleFeatures hands out.
struct IKesDiagFeatureList : IDispatch {
  // {2A3E6AFB-6708-401F-975E-EDF23668F4BD}
  static constexpr IID kIid = {0x2A3E6AFB, 0x6708, 0x401F, {0x97, 0x5E, 0xED, 0xF2, 0x36, 0x68, 0xF4, 0xBD}};

  // Wrappers.
  std::wstring GetItemName(LONG index) {
    CComBSTR name;
    lmn45::com::CheckResult(raw_GetItemName(index, &name));
    return std::wstring(name.View());
  }
  LONG GetCount() {
    LONG count = 0;
    lmn45::com::CheckResult(raw_GetCount(&count));
    return count;
  }

  virtual HRESULT raw_Unused1() = 0;
  // The name of item index (from 1 to GetCount).
  virtual HRESULT raw_GetItemName(LONG index, BSTR* name) = 0;
  virtual HRESULT raw_GetCount(LONG* count) = 0;

 protected:
  ~IKesDiagFeatureList() = default;
};

struct IKesDiagConfig : IDispatch {
  // {080AEA10-544D-4930-A730-E723C4C3EEED}
  static constexpr IID kIid = {0x080AEA10, 0x544D, 0x4930, {0xA7, 0x30, 0xE7, 0x23, 0xC4, 0xC3, 0xEE, 0xED}};

  // Wrappers.
  HRESULT QueryFeatureFlag(const wchar_t* feature, ULONG* flags) {
    CComBSTR name(feature);
    return lmn45::com::CheckResult(raw_QueryFeatureFlag(name, flags));
  }
  HRESULT ReadFeatureFlag(const wchar_t* feature, ULONG* flags) {
    CComBSTR name(feature);
    return lmn45::com::CheckResult(raw_ReadFeatureFlag(name, flags));
  }
  HRESULT SetVendorKey(const wchar_t* key) {
    CComBSTR text(key);
    return lmn45::com::CheckResult(raw_SetVendorKey(text));
  }
  HRESULT SetModuleName(const wchar_t* module) {
    CComBSTR text(module);
    return lmn45::com::CheckResult(raw_SetModuleName(text));
  }
  HRESULT GetModuleFeatures(const wchar_t* module, IUnknown** list) {
    CComBSTR text(module);
    return lmn45::com::CheckResult(raw_GetModuleFeatures(text, list));
  }
  std::wstring GetEmitterPath() {
    CComBSTR path;
    lmn45::com::CheckResult(raw_GetEmitterPath(&path));
    return std::wstring(path.View());
  }

  // The flag word of a feature of the module last set with SetModuleName.
  virtual HRESULT raw_QueryFeatureFlag(BSTR feature, ULONG* flags) = 0;
  // The same word, as read for a feature that GetModuleFeatures listed.
  virtual HRESULT raw_ReadFeatureFlag(BSTR feature, ULONG* flags) = 0;
  virtual HRESULT raw_Unused3() = 0;
  virtual HRESULT raw_Unused4() = 0;
  virtual HRESULT raw_SetVendorKey(BSTR key) = 0;
  virtual HRESULT raw_Unused6() = 0;
  virtual HRESULT raw_SetModuleName(BSTR module) = 0;
  virtual HRESULT raw_Unused8() = 0;
  // An object with IKesDiagFeatureList listing the features configured for the module.
  virtual HRESULT raw_GetModuleFeatures(BSTR module, IUnknown** list) = 0;
  // The Windows path of the emitter DLL (empty when none is configured).
  virtual HRESULT raw_GetEmitterPath(BSTR* path) = 0;

 protected:
  ~IKesDiagConfig() = default;
};

using IKesDiagConfigPtr = _com_ptr_t<IKesDiagConfig>;
using IKesDiagFeatureListPtr = _com_ptr_t<IKesDiagFeatureList>;
