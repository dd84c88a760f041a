// Files and folders by Windows path (translated into the drive tree, platform/fs/WinPath.h),
// with the Win32 results and last-error codes. A path that cannot be translated fails with
// ERROR_BAD_PATHNAME or ERROR_INVALID_NAME.
#pragma once

#include <cstdio>

#include "platform/base/WinTypes.h"
#include "platform/clock/Clock.h"

struct _SECURITY_ATTRIBUTES;  // platform/sync/Sync.h; ignored here

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Open a file as the C runtime of Windows does. mode: "r", "w", "a", each with "+"; "b"
// binary, "t" or nothing text; "x" fails when the file exists. Text mode writes each "\n" as
// "\r\n" and reads "\r\n" as "\n". A text-mode stream is byte-oriented only: wide output
// (fputws, fwprintf) fails on it, so convert wide text to bytes first or open in binary mode.
// Encoding options (",ccs=") are not offered. Null with errno set on failure.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);

// ERROR_ALREADY_EXISTS when the folder exists, ERROR_PATH_NOT_FOUND when its parent is missing.
BOOL CreateDirectoryW(LPCWSTR path, struct _SECURITY_ATTRIBUTES* attributes);
// ERROR_DIR_NOT_EMPTY for a folder with content, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryW(LPCWSTR path);
// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_NORMAL for files, with
// FILE_ATTRIBUTE_READONLY when the owner may not write; INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND.
DWORD GetFileAttributesW(LPCWSTR path);
// ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFileW(LPCWSTR path);
// Move or rename; without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; across file systems only with MOVEFILE_COPY_ALLOWED (else
// ERROR_NOT_SAME_DEVICE). MOVEFILE_DELAY_UNTIL_REBOOT is not offered (ERROR_NOT_SUPPORTED).
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
// MoveFileExW with MOVEFILE_COPY_ALLOWED.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
// Copy a file's content (and permissions); failIfExists: ERROR_FILE_EXISTS for an existing
// target, else the target is overwritten.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);

// Search one folder: the last component of pattern may hold "*" and "?", matched without
// regard to case ("*.*" matches every name). The entries "." and ".." are not reported.
// Matches come in name order. No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (a
// missing folder: ERROR_PATH_NOT_FOUND). FindNextFileW ends with ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);
