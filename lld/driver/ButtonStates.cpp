/*
 * Turns one device event record into per-button press states, and those states into the XML that a
 * poll receives. Nothing here takes a lock, so a caller sharing the states between threads must
 * hold one, as the button thread does with g_csButtons.
 */
#include "lld/driver/ButtonStates.h"

#include "common/utils/WinUtils.h"

void ApplyButtonEvent(ButtonStates& states, const BYTE* record, size_t bytes) {
  if (bytes == 0) return;
  BYTE full[BUTTON_EVENT_RECORD_SIZE] = {};
  for (size_t i = 0; i < bytes && i < BUTTON_EVENT_RECORD_SIZE; ++i) full[i] = record[i];
  // Reached by any non-empty record, so one without bit 0x80 still drops the earlier presses and
  // replaces the function number.
  states.state.fill(BUTTON_STATE_NONE);
  states.function = full[6];
  if ((full[0] & 0x80) == 0) return;
  const BYTE press = (full[0] & 0x40) != 0 ? BUTTON_STATE_LONG : BUTTON_STATE_SHORT;
  // A first byte of 0xC2 followed by 3 and 5 gives n = 2 and marks buttons 3 and 5 as long
  // presses.
  const size_t n = full[0] & 0x0F;
  for (size_t i = 1; i <= n && i < BUTTON_EVENT_RECORD_SIZE; ++i) {
    if (full[i] < BUTTON_COUNT) states.state[full[i]] = press;
  }
}

bool HasPresses(const ButtonStates& states) {
  for (BYTE s : states.state) {
    if (s != BUTTON_STATE_NONE) return true;
  }
  return false;
}

std::wstring TakeButtonsXml(ButtonStates& states) {
  std::wstring xml = L"<Buttons>\r\n";
  for (size_t i = 0; i < BUTTON_COUNT; ++i) {
    const BYTE s = states.state[i];
    if (s == BUTTON_STATE_NONE) continue;
    std::wstring id, function;
    FormatToWString(id, L"%d", static_cast<int>(i));
    FormatToWString(function, L"%d", static_cast<int>(states.function));
    xml += L"<Button ID=\"" + id + L"\">\r\n";
    xml += L"<Event Function=\"" + function + L"\">" + (s == BUTTON_STATE_LONG ? L"Long" : L"Short") + L"</Event>\r\n";
    xml += L"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button" + id + L"\"]]]></XPath>\r\n";
    xml += L"</Button>\r\n";
    states.state[i] = BUTTON_STATE_NONE;
  }
  xml += L"</Buttons>";
  return xml;
}
