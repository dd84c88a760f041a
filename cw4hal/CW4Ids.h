// The identities of lmn45cw4hal: its type library, class, AppID and the scanning application's
// component category, its resource numbers and the replacement values of its scripts.
#pragma once

#include "platform/base/Guid.h"

inline constexpr GUID LIBID_LMN45CW4HALLib = {
    0x6A887D9D, 0x6F95, 0x417A, {0xA1, 0x30, 0x92, 0xB8, 0xD2, 0x12, 0xBB, 0x08}};
inline constexpr GUID CLSID_Scanner_LMN45 = {
    0x63BCC72B, 0x5320, 0x4D12, {0x93, 0x96, 0xC1, 0x59, 0x0E, 0x19, 0x78, 0x74}};
// The outside image-processing class, asked whether an option applies.
inline constexpr GUID CLSID_ZELImageProcessingModule = {
    0x6789B04B, 0x49DC, 0x4A13, {0xA4, 0x77, 0xD3, 0x57, 0x1C, 0x42, 0x28, 0x4E}};

inline constexpr wchar_t CW4HAL_APPID[] = L"{0E9585B8-A504-4722-B024-7301AF039BDF}";
inline constexpr wchar_t CW4HAL_CLSID_TEXT[] = L"{63BCC72B-5320-4D12-9396-C1590E197874}";
inline constexpr wchar_t CW4HAL_TLB_ID[] = L"{6A887D9D-6F95-417A-A130-92B8D212BB08}";
inline constexpr wchar_t CW4_MODULE_CATEGORY_ID[] = L"{7E8EE208-5384-4bcf-8DA0-5F4ECA43D2A0}";
inline constexpr wchar_t QB_CW4HAL_NAME[] = L"lmn45cw4hal";
inline constexpr wchar_t CW4HAL_SHORT_NAME[] = L"LMN45";
inline constexpr wchar_t CW4HAL_MODULE_FILE[] = L"lmn45cw4hal.dll";

// Resources.
inline constexpr unsigned IDR_CW4HAL_APPID = 101;
inline constexpr unsigned IDR_SCANNER_LMN45 = 102;
inline constexpr unsigned IDS_PROJNAME = 100;
inline constexpr unsigned IDB_PRESENTATION = 201;
inline constexpr unsigned IDI_PRESENTATION = 202;

// The image-processing module's control code that asks whether an option applies.
inline constexpr long ZELHAL_CC_EXT_CHECK_OEM = static_cast<long>(0x80000023u);
