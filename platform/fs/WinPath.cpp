/*
 * Translates absolute Windows paths to host paths of the drive tree and back. Split does the
 * parsing and the refusing for both directions, giving a drive letter and a list of cleaned
 * components that the callers join with "\" or "/". HostToWindowsPath works backwards by composing
 * a Windows path and sending it through NormalizeWindowsPath, so a host path has to pass the same
 * rules. Results are assigned only on success; on an error the caller's string keeps what it held.
 */
#include "platform/fs/WinPath.h"

#include <vector>

#include "platform/base/Utf.h"
#include "platform/base/WinError.h"
#include "platform/fs/Root.h"

namespace lmn45::platform::fs {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The drive's own colon is consumed before the components are checked, so a colon inside one, as
// in "C:\a:b", is refused.
bool IsForbidden(wchar_t c) {
  return c < 32 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*' || c == L':';
}

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// The drive letter and the components of an absolute Windows path.
DWORD Split(std::wstring_view path, wchar_t* drive, std::vector<std::wstring>* components) {
  // Only the prefix is dropped and the drive check still follows: "\\?\UNC\x" fails there because
  // "N" stands where the colon must be.
  if (path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\") {
    path.remove_prefix(4);
  }
  if (path.size() < 2 || !IsLetter(path[0]) || path[1] != L':') {
    return ERROR_BAD_PATHNAME;
  }
  if (path.size() > 2 && !IsSeparator(path[2])) {
    return ERROR_BAD_PATHNAME;  // "C:x" is relative to the drive's current folder
  }
  *drive = Upper(path[0]);
  size_t i = 2;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsSeparator(path[i])) ++i;
    std::wstring part(path.substr(start, i - start));
    if (part.empty() || part == L".") {
      continue;
    }
    // Must come before the trimming below, which would strip ".." to nothing. "C:\a\..\b" leaves
    // only b, while "C:\a\..\.." finds the list empty and fails.
    if (part == L"..") {
      if (components->empty()) {
        return ERROR_BAD_PATHNAME;
      }
      components->pop_back();
      continue;
    }
    for (wchar_t c : part) {
      if (IsForbidden(c)) {
        return ERROR_INVALID_NAME;
      }
    }
    // "name. ." becomes "name"; a part of dots and blanks alone, such as "...", is left empty and
    // refused.
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) {
      part.pop_back();
    }
    if (part.empty()) {
      return ERROR_INVALID_NAME;
    }
    components->push_back(std::move(part));
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD NormalizeWindowsPath(std::wstring_view winPath, std::wstring& normal) {
  wchar_t drive = 0;
  std::vector<std::wstring> components;
  DWORD error = Split(winPath, &drive, &components);
  if (error != ERROR_SUCCESS) {
    return error;
  }
  normal.assign(1, drive);
  normal += L':';
  // A bare drive keeps its backslash ("C:" gives "C:\"); otherwise each component brings its own
  // in front, so none trails.
  if (components.empty()) {
    normal += L'\\';
  }
  for (const auto& part : components) {
    normal += L'\\';
    normal += part;
  }
  return ERROR_SUCCESS;
}

DWORD WindowsToHostPath(std::wstring_view winPath, std::string& hostPath) {
  wchar_t drive = 0;
  std::vector<std::wstring> components;
  DWORD error = Split(winPath, &drive, &components);
  if (error != ERROR_SUCCESS) {
    return error;
  }
  std::string out = DriveFolder(drive);
  for (const auto& part : components) {
    out += '/';
    out += ToUtf8(part);
  }
  hostPath = std::move(out);
  return ERROR_SUCCESS;
}

bool HostToWindowsPath(std::string_view hostPath, std::wstring& winPath) {
  std::string root = Root();
  std::string prefix = root == "/" ? "/drive_" : root + "/drive_";
  // The extra character is the drive letter, which makes the index below valid.
  if (hostPath.size() < prefix.size() + 1 || hostPath.substr(0, prefix.size()) != prefix) {
    return false;
  }
  char letter = hostPath[prefix.size()];
  if (letter < 'a' || letter > 'z') {
    return false;
  }
  std::string_view rest = hostPath.substr(prefix.size() + 1);
  if (!rest.empty() && rest[0] != '/') {
    return false;  // drive_cx is not a drive tree
  }
  std::wstring candidate;
  candidate += static_cast<wchar_t>(letter - 'a' + 'A');
  candidate += L":\\";
  for (wchar_t c : FromUtf8(rest)) {
    candidate += c == L'/' ? L'\\' : c;
  }
  std::wstring normal;
  if (NormalizeWindowsPath(candidate, normal) != ERROR_SUCCESS) {
    return false;
  }
  winPath = std::move(normal);
  return true;
}

}  // namespace lmn45::platform::fs
