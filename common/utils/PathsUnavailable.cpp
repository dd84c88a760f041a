// Until the shell folders and the environment of the platform are built, the maker's folders
// cannot be named: every path function answers failure.
#include "platform/base/WinError.h"

#include "common/utils/WinUtils.h"

bool PrependToPathOnce(const wchar_t*) { return false; }
bool PrependToPathOnce() { return false; }
bool AddCommonFilesToPath(const wchar_t*) { return false; }
bool GetCommonAppDataPath(const std::wstring&, const std::wstring&, std::wstring&) {
  SetLastError(static_cast<DWORD>(E_NOTIMPL));
  return false;
}
bool GetCommonFilesPath(std::wstring&, wchar_t* buffer) {
  delete[] buffer;
  return false;
}
bool GetCommonFilesX86Path(std::wstring&, wchar_t* buffer) {
  delete[] buffer;
  return false;
}
bool GetCommonFilesX86Path(std::wstring&) { return false; }
