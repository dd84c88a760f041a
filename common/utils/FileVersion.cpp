// The FileVersion text of a file's version resource, through the version-information functions
// the caller names.
#include <cwchar>
#include <vector>

#include "common/utils/WinUtils.h"

// Looks up the first translation pair in a file's version resource, uses it to name the
// FileVersion string and returns a copy of that string, or "X, X, X, X" when a function is absent
// or a step fails.
std::wstring ReadFileVersionText(const std::wstring& path, const VersionInfoFunctions& functions) {
  const std::wstring unreadable = L"X, X, X, X";
  if (!functions.getFileVersionInfoSize || !functions.getFileVersionInfo || !functions.verQueryValue)
    return unreadable;
  DWORD handle = 0;
  const DWORD size = functions.getFileVersionInfoSize(path.c_str(), &handle);
  if (size == 0) return unreadable;
  std::vector<BYTE> block(size, 0);
  if (!functions.getFileVersionInfo(path.c_str(), handle, size, block.data())) return unreadable;
  WORD* translation = nullptr;
  UINT length = 0;
  if (!functions.verQueryValue(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                               &length) ||
      translation == nullptr || length < 2 * sizeof(WORD))
    return unreadable;
  // "\StringFileInfo\" + eight hexadecimal digits + "\FileVersion" and its terminator.
  wchar_t subBlock[37] = {};
  // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904b0\FileVersion": 16 + 8 +
  // 12 characters and the terminator fill all 37.
  if (FormatCLocale(subBlock, 37, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]) < 0)
    return unreadable;
  wchar_t* text = nullptr;
  UINT characters = 0;
  if (!functions.verQueryValue(block.data(), subBlock, reinterpret_cast<LPVOID*>(&text), &characters) ||
      text == nullptr || characters == 0)
    return unreadable;
  // The copy is needed because text points into block, which is freed on return.
  return std::wstring(text, wcsnlen(text, characters));
}
