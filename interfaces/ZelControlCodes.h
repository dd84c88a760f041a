// The HAL control word and the HAL control codes (ZELHAL_CC_ family, 0-38) that the service
// answers and its clients send: bits 0-7 of the word are the code, bits 8-23 a value, bits
// 24-31 flags; bit 31 marks an extended code, and bit 30 beside it one that the in-process
// HAL refuses without forwarding.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr DWORD ZELHAL_CC_EXTENDED = 0x80000000u;
inline constexpr DWORD ZELHAL_CC_EXTENDED_LOCAL = 0x40000000u;

inline constexpr LONG ZELHAL_CC_GET_SCANNERS = 0;
inline constexpr LONG ZELHAL_CC_RESERVED_1 = 1;
inline constexpr LONG ZELHAL_CC_RESERVED_2 = 2;
inline constexpr LONG ZELHAL_CC_STATUS = 3;
inline constexpr LONG ZELHAL_CC_INFO = 4;
inline constexpr LONG ZELHAL_CC_POLL_SENSOR = 5;
inline constexpr LONG ZELHAL_CC_GET_SUPPORTED = 6;
inline constexpr LONG ZELHAL_CC_GET_CURRENT = 7;
inline constexpr LONG ZELHAL_CC_SET_CURRENT = 8;
inline constexpr LONG ZELHAL_CC_RESET_SETTINGS = 9;
inline constexpr LONG ZELHAL_CC_RESET_HARDWARE = 10;
inline constexpr LONG ZELHAL_CC_CANCEL_OPERATION = 11;
inline constexpr LONG ZELHAL_CC_GET_FIRMWARE_VERSION = 12;
inline constexpr LONG ZELHAL_CC_WRITE_FIRMWARE = 13;
inline constexpr LONG ZELHAL_CC_OPEN = 14;
inline constexpr LONG ZELHAL_CC_CLOSE = 15;
inline constexpr LONG ZELHAL_CC_ALLOCATE_RBLOCKS = 16;
inline constexpr LONG ZELHAL_CC_RELEASE_RBLOCKS = 17;
inline constexpr LONG ZELHAL_CC_EXEC_CONTROL = 18;
inline constexpr LONG ZELHAL_CC_RESET_SCANNER_COUNTER = 19;
inline constexpr LONG ZELHAL_CC_ALLOCATEVBUFF = 20;
inline constexpr LONG ZELHAL_CC_RELEASEVBUFF = 21;
inline constexpr LONG ZELHAL_CC_WRITE_DEFAULT_FIRMWARE = 22;
inline constexpr LONG ZELHAL_CC_START_CALIBRATION = 23;
inline constexpr LONG ZELHAL_CC_GET_CALIBRATION_STATUS = 24;
inline constexpr LONG ZELHAL_CC_START_CLEANING = 25;
inline constexpr LONG ZELHAL_CC_GET_CLEANING_STATUS = 26;
inline constexpr LONG ZELHAL_CC_LCD_SPLASH = 27;
inline constexpr LONG ZELHAL_CC_SET_LCD_COLORS = 28;
inline constexpr LONG ZELHAL_CC_WRITE_TO_LCD = 29;
inline constexpr LONG ZELHAL_CC_PASS_THROUGH = 30;
inline constexpr LONG ZELHAL_CC_POLL_BUTTON = 31;
inline constexpr LONG ZELHAL_CC_POLL_BUTTONS = 32;
inline constexpr LONG ZELHAL_CC_DISABLE_BUTTON_THREAD = 33;
inline constexpr LONG ZELHAL_CC_ENABLE_BUTTON_THREAD = 34;
inline constexpr LONG ZELHAL_CC_SET_PROCESS_ID = 35;
inline constexpr LONG ZELHAL_CC_EXTRACT_HELP = 36;
inline constexpr LONG ZELHAL_CC_SET_PAGE_COUNTER = 37;
inline constexpr LONG ZELHAL_CC_SET_LCD_LANGUAGE = 38;

