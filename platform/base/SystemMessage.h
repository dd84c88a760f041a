// The system's own message texts (FormatMessageW from the system's table, without inserts):
// the texts of the COM and Win32 errors that this system's components answer. A code of the
// Win32 facility reads as its Win32 code. Texts end with a carriage return and a line feed.
#pragma once

#include <cstdarg>

#include "platform/base/WinTypes.h"

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define ERROR_MR_MID_NOT_FOUND 317L

// flags FORMAT_MESSAGE_FROM_SYSTEM, with or without FORMAT_MESSAGE_IGNORE_INSERTS, and no
// source (else ERROR_INVALID_PARAMETER); languageId 0 (the system's language). The text of
// messageId with its terminating null into buffer (size characters): its length, or 0 with
// ERROR_MR_MID_NOT_FOUND when the system has no text for the code and
// ERROR_INSUFFICIENT_BUFFER when it does not fit. arguments are not read.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);
