/*
 * Answers version queries from three shared atomics that a test may set; while the major one is 0,
 * the fixed 10.0.19045 is answered instead.
 */
#include "platform/system/SystemVersion.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<DWORD> g_major{0}, g_minor{0}, g_build{0};
}  // namespace

void lmn45::platform::SetWindowsVersionForTesting(DWORD major, DWORD minor, DWORD build) {
  g_minor = minor;
  g_build = build;
  // Stored last, so a reader that sees the new major also reads the new minor and build.
  g_major = major;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr ||
      (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  // This wipes the size too, hence the copy taken before it.
  std::memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  DWORD major = g_major;
  info->dwMajorVersion = major ? major : 10;
  info->dwMinorVersion = major ? g_minor.load() : 0;
  info->dwBuildNumber = major ? g_build.load() : 19045;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXW)) reinterpret_cast<LPOSVERSIONINFOEXW>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}
