// File versions of our own files: GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW.
// Each module built with lmn45_set_file_version (platform/version/Version.cmake) carries a
// version record in its ELF section ".lmn45_version"; these functions read it from the file a
// Windows path names (links followed). Another file answers 0/FALSE with
// ERROR_RESOURCE_TYPE_NOT_FOUND, a missing one with ERROR_FILE_NOT_FOUND.
// VerQueryValueW answers "\" (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (one pair:
// language 0x0409, code page 0x04B0) and "\StringFileInfo\040904b0\<name>" for FileVersion,
// ProductVersion, ProductName, CompanyName, FileDescription, InternalName, OriginalFilename.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

extern "C" {

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// *lplpBuffer points into pBlock; *puLen is bytes for "\" and the translation, characters
// (terminator included) for a string.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

}  // extern "C"
