// Lower-cased copies of names and paths, which the service compares without regard to case.
#pragma once

#include <cwctype>
#include <string>

namespace lmn45::halsvc {

inline std::wstring LowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace lmn45::halsvc
