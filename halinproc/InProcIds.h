// The identities of the in-process HAL: its class, type library, AppID, component category
// and the ten service classes it can bind to; with them the HAL control codes it handles.
#pragma once

#include "interfaces/ZelControlCodes.h"
#include "platform/base/Guid.h"

// {C768205E-4E6E-4E8E-8030-93697C3943A6}
inline constexpr CLSID CLSID_ZELHALLMN45InProc = {
    0xC768205E, 0x4E6E, 0x4E8E, {0x80, 0x30, 0x93, 0x69, 0x7C, 0x39, 0x43, 0xA6}};
// {803488DB-A608-45D7-A748-36A320CD768D}
inline constexpr GUID LIBID_ZELHALLMN45InProcLib = {
    0x803488DB, 0xA608, 0x45D7, {0xA7, 0x48, 0x36, 0xA3, 0x20, 0xCD, 0x76, 0x8D}};

inline constexpr wchar_t INPROC_APPID[] = L"{F7F655C0-E727-4D72-AFCF-0B65D494AE47}";
inline constexpr wchar_t INPROC_CLSID_TEXT[] = L"{C768205E-4E6E-4E8E-8030-93697C3943A6}";
inline constexpr wchar_t INPROC_TLB_ID[] = L"{803488DB-A608-45D7-A748-36A320CD768D}";
inline constexpr wchar_t ZEL_MODULE_CATEGORY_ID[] = L"{8457C2BA-C251-4067-96A9-020BBA31B91B}";
inline constexpr wchar_t INPROC_SHORT_NAME[] = L"LMN45";
inline constexpr wchar_t QB_INPROC_NAME[] = L"lmn45halinproc";

// Registry script resources (type "REGISTRY").
inline constexpr unsigned IDR_INPROC_APPID = 101;
inline constexpr unsigned IDR_ZELHALLMN45INPROC = 104;

// The ten service classes ZELHALLMN45_0 to ZELHALLMN45_9, as braced texts, in order.
inline constexpr const wchar_t* CLSID_ZELHALLMN45_TEXTS[10] = {
    L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}", L"{404DFE78-CD04-4CD5-BB19-E626504E31FF}",
    L"{943A565F-CAB6-4B5C-9BCB-D40B45AFCBD6}", L"{E1868875-F7B8-421C-BC9A-880A892F1C3D}",
    L"{5290909C-73F9-44F7-A8F1-A88284CAFAD0}", L"{521977FC-4B8D-42FA-B1B9-2708C0D5753B}",
    L"{3D6CB90D-2EFB-453B-A40B-29E13E79DD85}", L"{1531C574-857D-4A71-B2F9-773D2A8FFA9D}",
    L"{6DB2D701-AA6C-4E7C-8C80-22BB93369201}", L"{BD85C362-5AB6-46B3-88A5-8629D0390D85}",
};
