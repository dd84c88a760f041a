// What the stand-in ZELImageProcessingModule answers to ZELHAL_CC_EXT_CHECK_OEM, as a test
// chooses: the HRESULT of Control and the VT_BOOL value it leaves in the output VARIANT. Until a
// test chooses, it answers S_OK and VARIANT_FALSE. The test looks the export up in the loaded
// module (the same file the hardware module creates the class from).
#pragma once

#include "platform/base/WinTypes.h"

typedef void (*ZELIPM_SETOEMANSWER)(HRESULT result, VARIANT_BOOL value);
inline constexpr char kZelIpmSetOemAnswer[] = "ZELIPM_SetOEMAnswer";
// Where tests place the module, and its class.
inline constexpr wchar_t kZelIpmPath[] = L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\ZELImageProcessing.dll";
inline constexpr GUID kZelIpmClsid = {0x6789B04B, 0x49DC, 0x4A13, {0xA4, 0x77, 0xD3, 0x57, 0x1C, 0x42, 0x28, 0x4E}};
