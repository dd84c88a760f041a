// The version of Windows that the stand-ins play: Windows 10 (10.0, build 19045), a
// workstation of the NT platform without a service pack.
#pragma once

#include "platform/base/WinError.h"

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_SERVER 0x0000003

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;

// The extended record: the plain one, then these fields.
typedef struct _OSVERSIONINFOEXW : OSVERSIONINFOW {
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

static_assert(sizeof(OSVERSIONINFOEXW) == sizeof(OSVERSIONINFOW) + 8, "the extended fields follow the plain record");

// dwOSVersionInfoSize must be the size of one of the two records (else
// ERROR_INSUFFICIENT_BUFFER); the extended fields are filled for the larger.
BOOL GetVersionExW(LPOSVERSIONINFOW info);

namespace lmn45::platform {
// The version GetVersionExW answers from now on (major, minor, build; a major of 0 plays
// Windows 10 again), for tests of code that branches on the Windows version.
void SetWindowsVersionForTesting(DWORD major, DWORD minor = 0, DWORD build = 0);
}  // namespace lmn45::platform
