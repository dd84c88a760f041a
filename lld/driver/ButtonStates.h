// The process-wide button states that the button thread fills from the device's event records
// and the polls read and clear.
#pragma once

#include <array>
#include <string>

#include "platform/base/WinTypes.h"

constexpr size_t BUTTON_COUNT = 16;
constexpr size_t BUTTON_EVENT_RECORD_SIZE = 16;

enum : BYTE { BUTTON_STATE_NONE = 0, BUTTON_STATE_SHORT = 1, BUTTON_STATE_LONG = 2 };

struct ButtonStates {
  std::array<BYTE, BUTTON_COUNT> state{};
  BYTE function = 0;
};

// One event record of `bytes` delivered bytes (the record is 16 bytes; fewer bytes leave the
// missing ones out): every state is cleared, the function number taken, and when the record
// carries presses each listed index below 16 gets a short or a long press.
void ApplyButtonEvent(ButtonStates& states, const BYTE* record, size_t bytes);
// Whether a press waits for a poll.
bool HasPresses(const ButtonStates& states);
// The Buttons document of the pending presses; each reported state is cleared.
std::wstring TakeButtonsXml(ButtonStates& states);
