// IHardwareInterface: the interface through which the maker's 32-bit scanning application
// drives a hardware module. It derives from IUnknown (neither dual nor automation-compatible)
// and is only ever called in process. One description (below) gives the declarations of the
// raw_ methods in slot order, the wrappers that raise a _com_error for a failed result, and the
// type library's description of the interface.
#pragma once

#include <type_traits>
#include <vector>

#include "interfaces/CW4Records.h"
#include "platform/com/ComError.h"
#include "platform/com/InterfaceMacros.h"
#include "platform/com/TypeInfo.h"
#include "platform/picture/Picture.h"

// (C++ type, name, direction, wire type in the type library); the last parameter of each
// method is its [out,retval].
#define LMN45_IHARDWAREINTERFACE_METHODS(M)                                                             \
  M(get_HasISISSupport, (LONG*, pVal, retval, VT_I4 | VT_BYREF))                                        \
  M(get_FriendlyName, (BSTR*, pVal, retval, VT_BSTR | VT_BYREF))                                        \
  M(get_ISISDriverName, (BSTR*, pVal, retval, VT_BSTR | VT_BYREF))                                      \
  M(IsInstalled, (LONG*, Status, retval, VT_I4 | VT_BYREF))                                             \
  M(get_EventCount, (SHORT*, pVal, retval, VT_I2 | VT_BYREF))                                           \
  M(get_EventNames, (BSTR*, pVal, retval, VT_BSTR | VT_BYREF))                                          \
  M(get_SupportedResolutions, (BSTR*, pVal, retval, VT_BSTR | VT_BYREF))                                \
  M(GetPresentation, (ULONG, index, in, VT_UI4), (IPictureDisp**, picon, retval, VT_DISPATCH | VT_BYREF)) \
  M(GetInterface, (GUID*, pVal, retval, VT_CLSID | VT_BYREF))                                           \
  M(GetDefaults, (_CWSCANINFO**, pVal, retval, VT_USERDEFINED | VT_BYREF))                              \
  M(ScanCommand, (_CWSCANCOMMAND, cmd, in, VT_I4), (_CWSCANINFO*, pinfo, inout, VT_USERDEFINED | VT_BYREF), \
    (_CWSTATUS*, Status, retval, VT_I4 | VT_BYREF))                                                     \
  M(Scan, (_CWSCANCOMMAND, cmd, in, VT_I4), (_CWSCANINFO*, pinfo, inout, VT_USERDEFINED | VT_BYREF),    \
    (LONG, size, in, VT_I4), (unsigned char*, pBuf, inout, VT_UI1 | VT_BYREF),                          \
    (LONG*, written, retval, VT_I4 | VT_BYREF))                                                         \
  M(GetLastError, (LONG*, error, out, VT_I4 | VT_BYREF), (BSTR*, errormsg, retval, VT_BSTR | VT_BYREF)) \
  M(get_HasMFButton, (LONG*, pVal, retval, VT_I4 | VT_BYREF))                                           \
  M(get_SupportedImageCaps, (BSTR*, pVal, retval, VT_BSTR | VT_BYREF))                                  \
  M(get_ShortName, (BSTR*, pVal, retval, VT_BSTR | VT_BYREF))                                           \
  M(GetDevicePoperties, (GUID*, guid, retval, VT_CLSID | VT_BYREF))

namespace lmn45::com::interfaces {
// The name of a record or enumeration of the type library, empty for any other type.
template <class T>
inline const wchar_t* CWTypeName() {
  return L"";
}
#define LMN45_CW_TYPE_NAME(T)            \
  template <>                            \
  inline const wchar_t* CWTypeName<T>() { \
    return L"" #T;                       \
  }
LMN45_CW_TYPE_NAME(_CWSCANHRDW)
LMN45_CW_TYPE_NAME(_CWSCANMODE)
LMN45_CW_TYPE_NAME(_CWSCANCOMMAND)
LMN45_CW_TYPE_NAME(_CWSTATUS)
LMN45_CW_TYPE_NAME(_CWSCANWINDOW)
LMN45_CW_TYPE_NAME(_CWCLRPRCSS)
LMN45_CW_TYPE_NAME(_CWSCANINFO)
#undef LMN45_CW_TYPE_NAME
// The record or enumeration that a parameter's type points at.
template <class T>
inline const wchar_t* CWParamTypeName() {
  using Base = std::remove_cv_t<std::remove_pointer_t<std::remove_pointer_t<T>>>;
  return CWTypeName<Base>();
}
}  // namespace lmn45::com::interfaces

#define LMN45_HW_PARAM_DECL(type, name, dir, vt) type name
#define LMN45_HW_PARAM_NAME(type, name, dir, vt) name
#define LMN45_HW_PARAM_INFO(type, name, dir, vt)                                                            \
  ::lmn45::com::ParamInfo {                                                                                \
    L"" #name, static_cast<VARTYPE>(vt), LMN45_COM_DIR_##dir, ::lmn45::com::interfaces::CWParamTypeName<type>(), \
        ::lmn45::com::PointerLevels<type>(static_cast<VARTYPE>(vt))                                        \
  }
#define LMN45_HW_RAW(method, ...) virtual HRESULT raw_##method(LMN45_COM_MAP(LMN45_HW_PARAM_DECL, __VA_ARGS__)) = 0;
#define LMN45_HW_WRAPPER(method, ...)                                                          \
  HRESULT method(LMN45_COM_MAP(LMN45_HW_PARAM_DECL, __VA_ARGS__)) {                            \
    return ::lmn45::com::CheckResult(raw_##method(LMN45_COM_MAP(LMN45_HW_PARAM_NAME, __VA_ARGS__))); \
  }
#define LMN45_HW_METHOD_INFO(method, ...) \
  ::lmn45::com::MethodInfo{L"" #method, 0, {LMN45_COM_MAP(LMN45_HW_PARAM_INFO, __VA_ARGS__)}},

struct IHardwareInterface : IUnknown {
  static constexpr IID kIid = {0x09B12B6B, 0xED59, 0x40BE, {0xA5, 0x5E, 0x4F, 0xFC, 0xDD, 0x29, 0x19, 0x7F}};
  LMN45_IHARDWAREINTERFACE_METHODS(LMN45_HW_RAW)
  LMN45_IHARDWAREINTERFACE_METHODS(LMN45_HW_WRAPPER)

 protected:
  ~IHardwareInterface() = default;
};

inline constexpr IID IID_IHardwareInterface = IHardwareInterface::kIid;

namespace lmn45::com::interfaces {
// The type library's description: the 17 methods after IUnknown's, in slot order, the
// property getters by their property names.
const ::lmn45::com::InterfaceInfo& DescribeIHardwareInterface();
// The records (_CWSCANWINDOW, _CWCLRPRCSS, _CWSCANINFO) and enumerations (_CWSCANHRDW,
// _CWSCANMODE, _CWSCANCOMMAND, _CWSTATUS) as declared (CW4Records.h).
const std::vector<::lmn45::com::RecordInfo>& DescribeCWRecords();
const std::vector<::lmn45::com::EnumInfo>& DescribeCWEnumerations();
}  // namespace lmn45::com::interfaces
