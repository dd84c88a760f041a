// The shell's special folders, answered as Windows paths in the drive tree:
//   CSIDL_COMMON_APPDATA            C:\ProgramData
//   CSIDL_PROGRAM_FILES             C:\Program Files
//   CSIDL_PROGRAM_FILESX86          C:\Program Files (x86)
//   CSIDL_PROGRAM_FILES_COMMON      C:\Program Files\Common Files
//   CSIDL_PROGRAM_FILES_COMMONX86   C:\Program Files (x86)\Common Files
//   CSIDL_WINDOWS                   C:\Windows
//   CSIDL_SYSTEM                    C:\Windows\System32
//   CSIDL_SYSTEMX86                 C:\Windows\SysWOW64
// A 64-bit process gets the program-files folders above; a process that plays a 32-bit one
// (platform/module/ProcessBits.h) gets the x86 folders for CSIDL_PROGRAM_FILES and
// CSIDL_PROGRAM_FILES_COMMON too, as on Windows. A folder is answered whether or not it exists
// in the tree; with CSIDL_FLAG_CREATE it is created.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_SYSTEMX86 0x0029
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_PROGRAM_FILES_COMMONX86 0x002c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// The folder into path (at least MAX_PATH characters), without a trailing backslash.
// S_OK; E_INVALIDARG for an unknown folder or a null path (path emptied when given).
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path);

namespace lmn45::platform::fs {

// Test hook: while the object lives, SHGetFolderPathW answers csidl with failure (the path
// emptied) or with the given text as it stands (for example with a trailing backslash).
class ShellFolderOverride {
 public:
  ShellFolderOverride(int csidl, HRESULT failure);
  ShellFolderOverride(int csidl, std::wstring answer);
  ~ShellFolderOverride();
  ShellFolderOverride(const ShellFolderOverride&) = delete;
  ShellFolderOverride& operator=(const ShellFolderOverride&) = delete;

 private:
  int m_csidl;
};

}  // namespace lmn45::platform::fs
