// INI files by Windows path (translated into the drive tree, platform/fs/WinPath.h), read and
// written as the profile functions of Windows do it.
// - Section and key names compare without regard to letter case; values are kept as written,
//   without the blanks around them and without one pair of enclosing double quotes.
// - A file that begins with the UTF-16LE byte-order mark is read and written as UTF-16LE with
//   the mark; every other file, and every new one, holds 8-bit text in code page 1252
//   (Western European). Characters outside that code page are written as "?".
// - Lines written end in CR LF; a lone LF is read as a line end too.
// - A write rewrites the file with the one line changed (or added at the end of its section,
//   or a new section at the end) and every other line byte for byte as it was, its line end
//   included. It creates the file when the folder exists, else fails with
//   ERROR_PATH_NOT_FOUND. Names and values holding CR or LF (which would make other lines), a
//   key holding "=" or beginning with "[" or ";" (which would read back as a section header or
//   a comment) and a section holding "]" are refused with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/base/WinTypes.h"

// The key's value read as a decimal integer (leading blanks, a sign, then digits; no digits
// reads as 0); defaultValue when the section, the key or the file is missing.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

// The key's value (or defaultValue, null read as "", without its trailing blanks) copied into
// buffer, cut to size - 1 characters and terminated; the number of characters copied. With a
// null section the buffer gets the section names, with a null key the key names of the
// section, each terminated and the list ended by a second terminator (cut to size - 2).
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);

// Sets key = value in section. A null value deletes the key, a null key the whole section.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
