/*
 * Fills both texts of the exception once, in the constructor, into fixed arrays inside the object,
 * so that reading them later allocates nothing and cannot fail. The system's message is tried
 * first; a numbered text chosen by WCode replaces an empty one, and the narrow copy is made last,
 * from whichever text was kept.
 */
#include "platform/com/ComError.h"

#include <cwchar>

#include "platform/base/SystemMessage.h"
#include "platform/base/WideFormat.h"

namespace {

constexpr DWORD kFirstDispatchCode = 0x80040200u;
constexpr DWORD kLastDispatchCode = 0x8004FFFFu;

}  // namespace

_com_error::_com_error(HRESULT hr) noexcept : m_hr(hr) {
  constexpr DWORD kChars = sizeof m_message / sizeof m_message[0];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(hr), 0, m_message, kChars, nullptr);
  // The system's texts end with a line break, which a description does not carry.
  while (length > 0 && (m_message[length - 1] == L'\n' || m_message[length - 1] == L'\r')) m_message[--length] = L'\0';
  if (length == 0) {
    using lmn45::platform::FormatLocale;
    using lmn45::platform::WinFormatBuffer;
    m_message[0] = L'\0';
    // The constructor is noexcept, so an exception leaving the formatter would end the program; an
    // empty message is kept instead.
    try {
      if (WCode() != 0) {
        WinFormatBuffer(m_message, kChars, FormatLocale::C, L"IDispatch error #%d", static_cast<int>(WCode()));
      } else {
        WinFormatBuffer(m_message, kChars, FormatLocale::C, L"Unknown error 0x%0lX", static_cast<DWORD>(hr));
      }
    } catch (...) {
      m_message[0] = L'\0';
    }
  }
  // The texts are ASCII; anything else reads as '?' in the narrow copy.
  size_t i = 0;
  for (; m_message[i] != L'\0' && i + 1 < sizeof m_narrow; ++i)
    m_narrow[i] = m_message[i] > 0 && m_message[i] < 0x80 ? static_cast<char>(m_message[i]) : '?';
  m_narrow[i] = '\0';
}

WORD _com_error::WCode() const noexcept {
  const DWORD code = static_cast<DWORD>(m_hr);
  // 0x80040205 gives 5. The first code of the range gives 0, the same answer as a code outside it.
  return code >= kFirstDispatchCode && code <= kLastDispatchCode ? static_cast<WORD>(code - kFirstDispatchCode) : 0;
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
