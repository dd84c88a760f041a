// The USB identifiers of the scanner model that this suite drives. Discovery, the device key
// template, the simulator and the real USB backend all take them from here.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr WORD LMN45_USB_VENDOR_ID = 0x2F45;
inline constexpr WORD LMN45_USB_PRODUCT_ID = 0x0145;

// The serial number of the simulated scanner when none is given.
inline constexpr wchar_t LMN45_SIM_DEFAULT_SERIAL[] = L"LMN45SIM0001";
