// The LCD language of a client's scanner object: the LANGID a locale string stands for, and the
// ready text the display shows in that language while a client handles the buttons itself.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// The LANGID of a locale string ("de_DE", "zh_TW", ...): the first prefix rule that the
// lower-cased text starts with, 1033 when none does.
DWORD LcdLanguageOfLocale(const wchar_t* locale);

// "\t\t" and nine times the ready entry of the language's row: the first row whose LANGID
// has the language's low byte (for Chinese, low byte 4, the whole LANGID), else English.
std::wstring LcdReadyText(DWORD language);

}  // namespace lmn45::halsvc
