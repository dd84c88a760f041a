// The system's folders: GetSystemWow64DirectoryW. The suite plays 64-bit Windows, so the
// 32-bit system folder exists.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#ifndef ERROR_CALL_NOT_IMPLEMENTED
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#endif

extern "C" {
// "C:\Windows\SysWOW64": its length without the terminator, or, when size characters do not
// hold it with its terminator, the size needed with the terminator (nothing written).
UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size);
}  // extern "C"
