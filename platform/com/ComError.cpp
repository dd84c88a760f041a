#include "platform/com/ComError.h"

#include <cstdio>
#include <cwchar>

_com_error::_com_error(HRESULT hr) noexcept : m_hr(hr) {
  std::swprintf(m_message, sizeof m_message / sizeof m_message[0], L"COM error 0x%08X", static_cast<unsigned>(hr));
  std::snprintf(m_narrow, sizeof m_narrow, "COM error 0x%08X", static_cast<unsigned>(hr));
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
