/*
 * Keeps the process's variables as one list of wide-character pairs and serves the Win32
 * environment calls from it. The list is built from environ on first use and is separate from then
 * on: writes go to the list alone. Functions that touch it lock the mutex, call Vars and search
 * with Find. ExpandEnvironmentStringsW goes through GetEnvironmentValue instead, and
 * HostEnvironmentBlock turns the list back into UTF-8 entries for a child process.
 */
#include "platform/fs/Environment.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <utility>

#include "platform/base/Utf.h"
#include "platform/base/WideFormat.h"
#include "platform/base/WinError.h"

extern char** environ;

namespace {

using Variables = std::vector<std::pair<std::wstring, std::wstring>>;

// Variables of a fresh Windows environment that the host does not provide.
const std::pair<const wchar_t*, const wchar_t*> kWindowsDefaults[] = {
    {L"SystemDrive", L"C:"},
    {L"SystemRoot", L"C:\\Windows"},
    {L"windir", L"C:\\Windows"},
    {L"ProgramData", L"C:\\ProgramData"},
    {L"ALLUSERSPROFILE", L"C:\\ProgramData"},
    {L"ProgramFiles", L"C:\\Program Files"},
    {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
    {L"CommonProgramFiles", L"C:\\Program Files\\Common Files"},
    {L"CommonProgramFiles(x86)", L"C:\\Program Files (x86)\\Common Files"},
};

// Guards the list and its first construction. It is not recursive: code that holds it must not
// call GetEnvironmentValue or another function here that locks it, or the thread deadlocks.
std::mutex g_environmentLock;

// The iterator is good only while the lock is held and until the next insertion or removal, since
// the list is a vector.
Variables::iterator Find(Variables& vars, const wchar_t* name) {
  for (auto it = vars.begin(); it != vars.end(); ++it) {
    if (_wcsicmp(it->first.c_str(), name) == 0) {
      return it;
    }
  }
  return vars.end();
}

void SetIfMissing(Variables& vars, const wchar_t* name, const wchar_t* value) {
  if (Find(vars, name) == vars.end()) {
    vars.emplace_back(name, value);
  }
}

Variables Initial() {
  Variables vars;
  std::wstring path;
  bool havePath = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* eq = std::strchr(*entry, '=');
    // Entries without "=" or with nothing before it have no usable name and are skipped.
    if (!eq || eq == *entry) {
      continue;
    }
    std::string name(*entry, static_cast<size_t>(eq - *entry));
    // The comparison is exact on purpose: Find ignores case, so a PATH let in here would be found
    // ahead of the "Path" appended below.
    if (name == "PATH") {
      continue;  // the host's search path
    }
    std::wstring value = lmn45::platform::FromUtf8(eq + 1);
    if (name == "Path") {
      path = std::move(value);
      havePath = true;
      continue;
    }
    std::wstring wname = lmn45::platform::FromUtf8(name);
    // Host names that differ only in case are one variable here; the first in environ wins.
    if (Find(vars, wname.c_str()) == vars.end()) {
      vars.emplace_back(std::move(wname), std::move(value));
    }
  }
  // havePath tells an empty "Path" from a missing one: the empty value is kept, and only a missing
  // one gets the default.
  vars.emplace_back(L"Path", havePath ? path : std::wstring(lmn45::platform::fs::kDefaultPath));
  // The defaults come last so that a value from the host wins, whatever the case of its name.
  for (const auto& [name, value] : kWindowsDefaults) {
    SetIfMissing(vars, name, value);
  }
  return vars;
}

// The process-wide variables; callers hold g_environmentLock.
Variables& Vars() {
  static Variables vars = Initial();
  return vars;
}

bool ValidName(LPCWSTR name) { return name && *name && !std::wcschr(name, L'='); }

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::wstring value;
  {
    std::lock_guard<std::mutex> lock(g_environmentLock);
    auto& vars = Vars();
    auto it = name ? Find(vars, name) : vars.end();
    if (it == vars.end()) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    // Copied while the lock is held, so the caller's buffer can be filled after its release.
    value = it->second;
  }
  // Nothing is written when the value does not fit. For "abc" a size of 3 returns 4, and a size of
  // 4 returns 3, so a result below size means success.
  if (!buffer || value.size() + 1 > size) {
    return static_cast<DWORD>(value.size() + 1);
  }
  std::wmemcpy(buffer, value.c_str(), value.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_environmentLock);
  auto& vars = Vars();
  auto it = Find(vars, name);
  // Removing a variable that does not exist also succeeds.
  if (!value) {
    if (it != vars.end()) {
      vars.erase(it);
    }
    return TRUE;
  }
  if (it != vars.end()) {
    // Only the value changes; the name keeps the spelling it was first stored with.
    it->second = value;
  } else {
    vars.emplace_back(name, value);
  }
  return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring out;
  const wchar_t* p = src;
  while (*p) {
    const wchar_t* close = (*p == L'%') ? std::wcschr(p + 1, L'%') : nullptr;
    if (!close) {
      out += *p++;
      continue;
    }
    std::wstring name(p + 1, static_cast<size_t>(close - p - 1));
    // An empty name is never looked up, so in "100%%TEMP%" the first "%" stays as text and the
    // second opens TEMP.
    auto value = name.empty() ? std::nullopt : lmn45::platform::fs::GetEnvironmentValue(name);
    if (value) {
      // The scan goes on in src behind the name, so a "%" inside the inserted value is not
      // expanded again.
      out += *value;
      p = close + 1;
    } else {
      // Not a variable: the first "%" stays, and the second may open the next name.
      out.append(p, static_cast<size_t>(close - p));
      p = close;
    }
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (dst && needed <= size) {
    std::wmemcpy(dst, out.c_str(), out.size() + 1);
  }
  return needed;
}

namespace lmn45::platform::fs {

std::optional<std::wstring> GetEnvironmentValue(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(g_environmentLock);
  auto& vars = Vars();
  auto it = Find(vars, name.c_str());
  if (it == vars.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::vector<std::string> HostEnvironmentBlock() {
  std::vector<std::string> block;
  {
    std::lock_guard<std::mutex> lock(g_environmentLock);
    for (const auto& [name, value] : Vars()) {
      // The spelling is forced because Initial in a child takes only "Path" for the search path,
      // while the entry here may have been set anew as "PATH".
      std::string hostName = _wcsicmp(name.c_str(), L"Path") == 0 ? std::string("Path") : ToUtf8(name);
      block.push_back(hostName + "=" + ToUtf8(value));
    }
  }
  // Read from the host environment, because Initial left it out of the list. Host names are
  // case-sensitive, so PATH and Path can stand side by side.
  if (const char* hostPath = std::getenv("PATH")) {
    block.push_back(std::string("PATH=") + hostPath);
  }
  return block;
}

// Copies the whole list, and the destructor puts it back whole: variables added since then vanish
// and removed ones return.
EnvironmentSnapshot::EnvironmentSnapshot() {
  std::lock_guard<std::mutex> lock(g_environmentLock);
  m_saved = Vars();
}

EnvironmentSnapshot::~EnvironmentSnapshot() {
  std::lock_guard<std::mutex> lock(g_environmentLock);
  Vars() = std::move(m_saved);
}

}  // namespace lmn45::platform::fs
