// The COM error exception: smart-pointer wrappers raise it for a failing HRESULT, and every
// interface method catches it before returning, so nothing throws across an interface.
#pragma once

#include <exception>
#include <string>

#include "platform/base/WinTypes.h"

class _com_error : public std::exception {
 public:
  explicit _com_error(HRESULT hr) noexcept;

  HRESULT Error() const noexcept { return m_hr; }
  // The dispatch error number of a code from 0x80040200 to 0x8004FFFF (counted from
  // 0x80040200), 0 for any other.
  WORD WCode() const noexcept;
  // The system's text of the code (without its closing line break); where the system has none,
  // "IDispatch error #%d" with the dispatch error number, else "Unknown error 0x%0lX". Stable
  // for the object's life.
  const wchar_t* ErrorMessage() const noexcept { return m_message; }
  const char* what() const noexcept override { return m_narrow; }

 private:
  HRESULT m_hr;
  wchar_t m_message[128];
  char m_narrow[128];
};

// Raise a _com_error for hr.
[[noreturn]] void _com_issue_error(HRESULT hr);

namespace lmn45::com {

// The check of a smart-pointer wrapper: a failing hr is raised as a _com_error.
inline HRESULT CheckResult(HRESULT hr) {
  if (hr < 0) _com_issue_error(hr);
  return hr;
}

}  // namespace lmn45::com
