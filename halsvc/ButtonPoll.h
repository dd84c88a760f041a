// What one button poll of the own scanner's worker found: the press that the driver's Buttons
// document reports and the DisableButtons mask that drops some of them.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

inline constexpr DWORD kPollWaitMs = 500;
inline constexpr DWORD kAfterEventWaitMs = 2000;
inline constexpr DWORD kNoDeviceSleepMs = 100;
inline constexpr DWORD kPollLockTimeoutMs = 500;

// DisableButtons bits.
inline constexpr DWORD kDisableSimplex = 0x1;
inline constexpr DWORD kDisableDuplex = 0x2;
inline constexpr DWORD kDisableSimplexLong = 0x10000;
inline constexpr DWORD kDisableDuplexLong = 0x20000;

struct ButtonPress {
  bool simplex = false;
  bool duplex = false;
  bool longPress = false;
  int function = 1;
};

// The Buttons document of ZELLLD_CC_POLL_BUTTONS: an /Buttons/Event sets only the function; else
// the first /Buttons/Button with ID 2 (simplex) or 3 (duplex) and its Event's Function and
// "Long" or "Short" text. Anything else leaves the press empty.
ButtonPress ParseButtonsXml(const std::wstring& xml);
// Drops the presses that the mask disables.
void ApplyDisableButtons(ButtonPress& press, DWORD mask);

// DisableButtons under HKLM "Software\Kestrelon\" + model in the 32-bit view, 0 when absent.
DWORD ReadDisableButtonsMask(const std::wstring& model);

}  // namespace lmn45::halsvc
