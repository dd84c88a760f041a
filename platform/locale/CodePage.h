// The ANSI code page and the thread locale. The ANSI code page (CP_ACP) of these machines is
// Windows-1252: WideCharToMultiByte and MultiByteToWideChar convert between it (or UTF-8,
// CP_UTF8) and wide text. A character the code page lacks becomes the default character "?"
// (and *lpUsedDefaultChar is set). Sizes count units; a cchWideChar or cbMultiByte of -1 takes
// the text with its terminator; an output size of 0 asks for the size needed; a buffer that is
// too small answers 0 with ERROR_INSUFFICIENT_BUFFER (what fits is written).
//
// GetThreadLocale answers the calling thread's locale (the user default, 0x0409, until the
// thread sets another); SetThreadLocale takes a locale id, LOCALE_SYSTEM_DEFAULT and
// LOCALE_USER_DEFAULT included, and keeps it for the thread.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/locale/Locale.h"

#define CP_ACP 0u
#define CP_UTF8 65001u

extern "C" {

UINT GetACP();
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);

LCID GetThreadLocale();
BOOL SetThreadLocale(LCID Locale);

}  // extern "C"
