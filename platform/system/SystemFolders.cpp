/*
 * Answers one fixed path of 19 characters, so 20 must fit: a size of 19 writes nothing.
 */
#include "platform/system/SystemFolders.h"

#include <cwchar>

UINT GetSystemWow64DirectoryW(LPWSTR buffer, UINT size) {
  static constexpr wchar_t kFolder[] = L"C:\\Windows\\SysWOW64";
  constexpr UINT kLength = sizeof kFolder / sizeof kFolder[0] - 1;
  if (buffer == nullptr || size <= kLength) return kLength + 1;
  std::wmemcpy(buffer, kFolder, kLength + 1);
  return kLength;
}
