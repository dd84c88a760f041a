// The byte lists of the command and field dumps: at most 10 bytes, "0x%02X," each, the last
// without the comma, followed by " (...)" when the buffer holds more.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::protocol {

std::wstring FormatByteList(const BYTE* pbyData, DWORD dwLength);

// "TRUE" or "FALSE", as the exit lines of the commands show a result.
inline const wchar_t* BoolText(bool value) { return value ? L"TRUE" : L"FALSE"; }

}  // namespace lmn45::protocol
