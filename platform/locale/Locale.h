// Locale information: GetLocaleInfoW for the items the system asks for, today the geographical
// location (LOCALE_IGEOID) of the user's or the system's default locale.
//
// Where the location comes from, first match wins:
//  - LOCALE_USER_DEFAULT only: the user's own nation, the value "Nation" (REG_SZ, the decimal
//    GEOID) of HKEY_CURRENT_USER\Control Panel\International\Geo, as a user's settings keep it;
//  - the default user's nation, "Nation" of HKEY_USERS\.DEFAULT\Control Panel\International\Geo;
//  - the territory of the process locale named by LC_ALL, else LANG ("de_DE.UTF-8" -> 94);
//  - the United States (244).
//
// Return conventions as on Windows: the number of characters written, the terminator included;
// cchData 0 asks for the size needed and writes nothing; a buffer that is too small answers 0
// with ERROR_INSUFFICIENT_BUFFER and writes nothing; an unknown locale id or item, a negative
// size or a missing buffer answers 0 with ERROR_INVALID_PARAMETER. With LOCALE_RETURN_NUMBER
// the value is stored as a DWORD at lpLCData and the sizes count in WCHARs (one here).
#pragma once

#include "platform/base/WinTypes.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef LONG GEOID;

#ifndef LOCALE_USER_DEFAULT  // also given by the COM stand-in
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#endif
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)

#define LOCALE_IGEOID ((LCTYPE)0x0000005B)
#define LOCALE_RETURN_NUMBER ((LCTYPE)0x20000000)

// United States: the location when nothing else names one.
#define GEOID_UNITED_STATES ((GEOID)244)

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
