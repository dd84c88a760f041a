// The one-time PATH extension and the paths of the maker's shared folders.
#include <vector>

#include "platform/base/WinError.h"
#include "platform/fs/Environment.h"
#include "platform/fs/ShellFolders.h"

#include "common/utils/WinUtils.h"

namespace {

constexpr wchar_t kMakerFolder[] = L"Kestrelon\\";

// The process's common-files folder of the maker ("...\Kestrelon\"), built once at start by
// AddCommonFilesToPath (or by the first PrependToPathOnce), as the driver's DLLs are found.
wchar_t g_szCommonFilesFolder[MAX_PATH] = {};

// The shell's folder csidl, a backslash unless it ends with one, and "Kestrelon\".
bool MakerFolderUnder(int csidl, wchar_t* buffer, std::wstring& out) {
  buffer[0] = L'\0';
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return false;
  std::wstring folder(buffer);
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  folder += kMakerFolder;
  out = folder;
  return true;
}

// Fills the process-wide common-files folder; the text must fit its MAX_PATH characters with
// the terminator, else the buffer stays as it was and the result is false.
bool BuildCommonFilesFolder() {
  wchar_t shellFolder[MAX_PATH];
  std::wstring folder;
  if (!MakerFolderUnder(CSIDL_PROGRAM_FILES_COMMON, shellFolder, folder)) return false;
  if (folder.size() >= MAX_PATH) return false;
  folder.copy(g_szCommonFilesFolder, folder.size());
  g_szCommonFilesFolder[folder.size()] = L'\0';
  return true;
}

bool EnvironmentVariableExists(const wchar_t* name) {
  wchar_t probe[1];
  SetLastError(ERROR_SUCCESS);
  if (GetEnvironmentVariableW(name, probe, 1) != 0) return true;
  return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

bool PrependToPathOnce(const wchar_t* marker) {
  if (marker == nullptr || *marker == L'\0') return false;
  if (EnvironmentVariableExists(marker)) return true;  // extended here already, or inherited

  DWORD size = GetEnvironmentVariableW(L"Path", nullptr, 0);
  if (size == 0) return false;
  std::vector<wchar_t> oldPath(size);
  DWORD length = GetEnvironmentVariableW(L"Path", oldPath.data(), size);
  if (length == 0 || length >= size) return false;

  if (g_szCommonFilesFolder[0] == L'\0' && !BuildCommonFilesFolder()) return false;
  std::wstring newPath(g_szCommonFilesFolder);
  newPath += L';';
  newPath.append(oldPath.data(), length);
  if (!SetEnvironmentVariableW(L"Path", newPath.c_str())) return false;
  return SetEnvironmentVariableW(marker, L"true") != FALSE;
}

bool PrependToPathOnce() { return PrependToPathOnce(PATH_MARKER_KESTRELON2010); }

bool AddCommonFilesToPath(const wchar_t* marker) {
  if (!BuildCommonFilesFolder()) return false;
  return PrependToPathOnce(marker);
}

bool GetCommonAppDataPath(const std::wstring& company, const std::wstring& subPath, std::wstring& out) {
  wchar_t folder[MAX_PATH] = {};
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  SetLastError(static_cast<DWORD>(hr));
  if (FAILED(hr)) return false;

  std::wstring path(folder);
  path += L'\\';
  path += company;
  path += L'\\';
  std::wstring sub(subPath);
  if (!sub.empty() && sub.front() == L'\\') sub.erase(0, 1);
  if (!sub.empty() && sub.back() == L'\\') sub.pop_back();
  if (!sub.empty()) {
    path += sub;
    path += L'\\';
  }
  out = path;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool GetCommonFilesPath(std::wstring& out, wchar_t* buffer) {
  if (buffer == nullptr) return false;
  std::wstring folder;
  bool ok = MakerFolderUnder(CSIDL_PROGRAM_FILES_COMMON, buffer, folder);
  delete[] buffer;
  if (ok) out = folder;
  return ok;
}

bool GetCommonFilesX86Path(std::wstring& out, wchar_t* buffer) {
  if (buffer == nullptr) return false;
  std::wstring folder;
  bool ok = MakerFolderUnder(CSIDL_PROGRAM_FILES_COMMONX86, buffer, folder) ||
            MakerFolderUnder(CSIDL_PROGRAM_FILES_COMMON, buffer, folder);
  delete[] buffer;
  if (ok) out = folder;
  return ok;
}

bool GetCommonFilesX86Path(std::wstring& out) { return GetCommonFilesX86Path(out, new wchar_t[MAX_PATH]); }
