/*
 * Answers requests for the shell's special folders from a fixed table of Windows paths, after
 * asking a process-wide map of overrides. SHGetFolderPathW strips the flag bits, looks for an
 * override under the lock, falls back on the table, and copies the folder out only after the
 * length check and any folder creation have succeeded. ShellFolderOverride enters its answer in
 * the map when built and erases it when destroyed, so the two sides meet only in that map and its
 * lock.
 */
#include "platform/fs/ShellFolders.h"

#include <cwchar>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"
#include "platform/module/ProcessBits.h"

namespace {

// Either a failure or an answer: a failing code is returned before the text is looked at, and S_OK
// goes with the text.
struct Override {
  HRESULT failure;
  std::wstring answer;
};

std::mutex g_foldersLock;
// Built on first use; callers hold g_foldersLock while they touch the map.
std::map<int, Override>& Overrides() {
  static std::map<int, Override> overrides;
  return overrides;
}

const wchar_t* DefaultFolder(int csidl) {
  switch (csidl) {
    case CSIDL_COMMON_APPDATA: return L"C:\\ProgramData";
    case CSIDL_PROGRAM_FILES:
      return lmn45::module::IsProcess32Bit() ? L"C:\\Program Files (x86)" : L"C:\\Program Files";
    case CSIDL_PROGRAM_FILESX86: return L"C:\\Program Files (x86)";
    case CSIDL_PROGRAM_FILES_COMMON:
      return lmn45::module::IsProcess32Bit() ? L"C:\\Program Files (x86)\\Common Files"
                                             : L"C:\\Program Files\\Common Files";
    case CSIDL_PROGRAM_FILES_COMMONX86: return L"C:\\Program Files (x86)\\Common Files";
    case CSIDL_WINDOWS: return L"C:\\Windows";
    case CSIDL_SYSTEM: return L"C:\\Windows\\System32";
    case CSIDL_SYSTEMX86: return L"C:\\Windows\\SysWOW64";
    default: return nullptr;
  }
}

}  // namespace

HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
  if (!path) {
    return E_INVALIDARG;
  }
  path[0] = L'\0';
  // The mask covers bits 8 to 15, so 0x8023 (CSIDL_FLAG_CREATE with CSIDL_COMMON_APPDATA) is
  // looked up as 0x0023.
  int folder = csidl & ~CSIDL_FLAG_MASK;
  std::wstring answer;
  {
    std::lock_guard<std::mutex> lock(g_foldersLock);
    auto it = Overrides().find(folder);
    if (it != Overrides().end()) {
      if (FAILED(it->second.failure)) {
        return it->second.failure;
      }
      answer = it->second.answer;
    }
  }
  if (answer.empty()) {
    const wchar_t* known = DefaultFolder(folder);
    if (!known) {
      return E_INVALIDARG;
    }
    answer = known;
  }
  // The terminator needs a place too, so a text of exactly MAX_PATH characters is already too
  // long.
  if (answer.size() >= MAX_PATH) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  if (csidl & CSIDL_FLAG_CREATE) {
    std::string host;
    if (lmn45::platform::fs::WindowsToHostPath(answer, host) != ERROR_SUCCESS) {
      return E_FAIL;
    }
    std::error_code ec;
    std::filesystem::create_directories(host, ec);
    if (ec) {
      return E_FAIL;
    }
  }
  std::wmemcpy(path, answer.c_str(), answer.size() + 1);
  return S_OK;
}

namespace lmn45::platform::fs {

ShellFolderOverride::ShellFolderOverride(int csidl, HRESULT failure) : m_csidl(csidl) {
  std::lock_guard<std::mutex> lock(g_foldersLock);
  // A code that is no failure becomes E_FAIL; kept as given, it would read as an empty answer and
  // bring back the table's folder.
  Overrides()[csidl] = Override{FAILED(failure) ? failure : E_FAIL, {}};
}

ShellFolderOverride::ShellFolderOverride(int csidl, std::wstring answer) : m_csidl(csidl) {
  std::lock_guard<std::mutex> lock(g_foldersLock);
  Overrides()[csidl] = Override{S_OK, std::move(answer)};
}

ShellFolderOverride::~ShellFolderOverride() {
  std::lock_guard<std::mutex> lock(g_foldersLock);
  Overrides().erase(m_csidl);
}

}  // namespace lmn45::platform::fs
