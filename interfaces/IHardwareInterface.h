// IHardwareInterface: the interface through which the maker's 32-bit scanning application
// drives a hardware module. It derives from IUnknown (neither dual nor automation-compatible)
// and is only ever called in process. One description (below) gives the declarations of the
// raw_ methods in slot order, the wrappers that raise a _com_error for a failed result, and the
// type library's description of the interface.
#pragma once

#include "interfaces/CW4Records.h"
#include "platform/com/ComError.h"
#include "platform/com/InterfaceMacros.h"
#include "platform/com/TypeInfo.h"
#include "platform/picture/Picture.h"

// (C++ type, name, direction, wire type in the type library)
#define LMN45_IHARDWAREINTERFACE_METHODS(M)                                                          \
  M(get_HasISISSupport, (LONG*, pVal, out, VT_I4 | VT_BYREF))                                        \
  M(get_FriendlyName, (BSTR*, pVal, out, VT_BSTR | VT_BYREF))                                        \
  M(get_ISISDriverName, (BSTR*, pVal, out, VT_BSTR | VT_BYREF))                                      \
  M(IsInstalled, (LONG*, Status, out, VT_I4 | VT_BYREF))                                             \
  M(get_EventCount, (SHORT*, pVal, out, VT_I2 | VT_BYREF))                                           \
  M(get_EventNames, (BSTR*, pVal, out, VT_BSTR | VT_BYREF))                                          \
  M(get_SupportedResolutions, (BSTR*, pVal, out, VT_BSTR | VT_BYREF))                                \
  M(GetPresentation, (ULONG, index, in, VT_UI4), (IPictureDisp**, picon, out, VT_DISPATCH | VT_BYREF)) \
  M(GetInterface, (GUID*, pVal, out, kVtClsid | VT_BYREF))                                           \
  M(GetDefaults, (_CWSCANINFO**, pVal, out, kVtRecord | VT_BYREF))                              \
  M(ScanCommand, (_CWSCANCOMMAND, cmd, in, VT_I4), (_CWSCANINFO*, pinfo, inout, kVtRecord | VT_BYREF), \
    (_CWSTATUS*, Status, out, VT_I4 | VT_BYREF))                                                     \
  M(Scan, (_CWSCANCOMMAND, cmd, in, VT_I4), (_CWSCANINFO*, pinfo, inout, kVtRecord | VT_BYREF),        \
    (LONG, size, in, VT_I4), (unsigned char*, pBuf, inout, VT_UI1 | VT_BYREF), (LONG*, written, out, VT_I4 | VT_BYREF)) \
  M(GetLastError, (LONG*, error, out, VT_I4 | VT_BYREF), (BSTR*, errormsg, out, VT_BSTR | VT_BYREF))  \
  M(get_HasMFButton, (LONG*, pVal, out, VT_I4 | VT_BYREF))                                           \
  M(get_SupportedImageCaps, (BSTR*, pVal, out, VT_BSTR | VT_BYREF))                                  \
  M(get_ShortName, (BSTR*, pVal, out, VT_BSTR | VT_BYREF))                                           \
  M(GetDevicePoperties, (GUID*, guid, out, kVtClsid | VT_BYREF))

// Wire types the variant codes of this platform lack: a record and a class identifier.
inline constexpr VARTYPE kVtRecord = 29;
inline constexpr VARTYPE kVtClsid = 72;

#define LMN45_HW_PARAM_DECL(type, name, dir, vt) type name
#define LMN45_HW_PARAM_NAME(type, name, dir, vt) name
#define LMN45_HW_PARAM_INFO(type, name, dir, vt) \
  ::lmn45::com::ParamInfo { L"" #name, static_cast<VARTYPE>(vt), LMN45_COM_DIR_##dir }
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
// The type library's description: the 17 methods after IUnknown's, in slot order.
const ::lmn45::com::InterfaceInfo& DescribeIHardwareInterface();
}  // namespace lmn45::com::interfaces
