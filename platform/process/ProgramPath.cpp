/*
 * Resolves a program name to a file in the drive tree and splits off its arguments. FindProgram
 * chooses the candidate names, Search adds the extension and the folders to try, and FindAt checks
 * a single full path. FindAt fills in the paths only on success, so failed attempts leave the
 * caller's Program untouched. Arguments are set last, once the file is known.
 */
#include "platform/process/ProgramPath.h"

#include <unistd.h>

#include <filesystem>

#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/fs/Environment.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/process/CommandLine.h"

namespace lmn45::process {
namespace {

namespace fs = platform::fs;

// Drops the last separator too: "C:\x.exe" gives "C:". A name without a separator gives an empty
// folder.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool HasDrive(const std::wstring& name) { return name.size() >= 2 && name[1] == L':'; }

// Empty when the working folder can't be read or has no Windows path; callers take that as having
// no current folder.
std::wstring CurrentFolder() {
  std::error_code error;
  std::wstring windows;
  std::string host = std::filesystem::current_path(error).string();
  if (error || !fs::HostToWindowsPath(host, windows)) return {};
  return windows;
}

// The file at one Windows path; ERROR_PATH_NOT_FOUND when its folder is missing.
DWORD FindAt(const std::wstring& path, Program* program) {
  std::wstring normal;
  if (fs::NormalizeWindowsPath(path, normal) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  std::string host = module::HostFileOf(normal);
  // The folder is examined only after the file was not found, to choose between the two errors.
  if (host.empty()) {
    std::string folder;
    std::error_code error;
    if (fs::WindowsToHostPath(FolderOf(normal), folder) == ERROR_SUCCESS && !std::filesystem::is_directory(folder, error))
      return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  program->hostPath = host;
  // The last component takes the spelling found on the host, while the folder keeps that of the
  // normalized path.
  program->windowsPath = FolderOf(normal) + L"\\" + platform::FromUtf8(std::filesystem::path(host).filename().string());
  return ERROR_SUCCESS;
}

// A name as a command line's first word names a program.
DWORD Search(std::wstring name, Program* program) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  // Without a separator npos + 1 wraps to 0 and the whole name is the base. Only the base is
  // tested for a dot, so "v1.2\tool" still becomes "v1.2\tool.exe".
  std::wstring base = name.substr(name.find_last_of(L"\\/") + 1);
  if (base.find(L'.') == std::wstring::npos) name += L".exe";
  if (HasDrive(name)) return FindAt(name, program);
  std::wstring current = CurrentFolder();
  if (name.find_first_of(L"\\/") != std::wstring::npos) {
    if (current.empty()) return ERROR_PATH_NOT_FOUND;
    return FindAt(current + L"\\" + name, program);
  }
  WCHAR executable[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, executable, MAX_PATH);
  std::vector<std::wstring> folders;
  // A length of MAX_PATH means the path was cut, and its folder would be wrong.
  if (length > 0 && length < MAX_PATH) folders.push_back(FolderOf(std::wstring(executable, length)));
  if (!current.empty()) folders.push_back(current);
  for (const wchar_t* system : {L"C:\\Windows\\System32", L"C:\\Windows\\System", L"C:\\Windows"}) folders.push_back(system);
  std::wstring path = fs::GetEnvironmentValue(L"Path").value_or(L"");
  // The last entry sets end to the size and start one past it, which ends the loop. Empty entries
  // are skipped: "C:\a;;D:\b" adds two folders.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) folders.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  for (std::wstring& folder : folders) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // Entries without a drive are passed over. The error of one folder is dropped, so a missing
    // folder doesn't stop the search.
    if (HasDrive(folder) && FindAt(folder + L"\\" + name, program) == ERROR_SUCCESS) return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace

DWORD FindProgram(LPCWSTR applicationName, LPCWSTR commandLine, Program* program) {
  if (applicationName != nullptr && *applicationName != 0) {
    std::wstring name(applicationName);
    DWORD found = HasDrive(name) ? FindAt(name, program)
                  : CurrentFolder().empty() ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND)
                                            : FindAt(CurrentFolder() + L"\\" + name, program);
    if (found != ERROR_SUCCESS) return found;
    std::vector<std::wstring> words = commandLine ? SplitCommandLine(commandLine) : std::vector<std::wstring>{};
    // The first word is dropped as the program's own name, whether or not it matches the
    // application name. An empty line gives an empty range.
    program->arguments.assign(words.empty() ? words.end() : words.begin() + 1, words.end());
    return ERROR_SUCCESS;
  }
  if (commandLine == nullptr) return ERROR_INVALID_PARAMETER;
  std::wstring line(commandLine);
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  if (start < line.size() && line[start] == L'"') {
    // The next quote ends the name, with no escape by backslash. If there is none, the name runs
    // to the end of the line and there are no arguments.
    size_t end = line.find(L'"', start + 1);
    if (end == std::wstring::npos) end = line.size();
    DWORD found = Search(line.substr(start + 1, end - start - 1), program);
    if (found == ERROR_SUCCESS) program->arguments = SplitArguments(end < line.size() ? line.substr(end + 1) : L"");
    return found;
  }
  // Unquoted: the name may hold blanks; the shortest that names a file wins.
  DWORD found = ERROR_FILE_NOT_FOUND;
  // Reaches line.size() so that the whole rest is the last candidate. In "a  b" the ends tried are
  // 1 and 4; end 2 is skipped because a blank precedes it.
  for (size_t end = start; end <= line.size(); ++end) {
    if (end < line.size() && !IsBlank(line[end])) continue;
    if (end > start && !IsBlank(line[end - 1])) {
      found = Search(line.substr(start, end - start), program);
      if (found == ERROR_SUCCESS) {
        program->arguments = SplitArguments(line.substr(end));
        return found;
      }
    }
  }
  // The error of the longest candidate, or ERROR_FILE_NOT_FOUND when the line is blank and nothing
  // was tried.
  return found;
}

}  // namespace lmn45::process
