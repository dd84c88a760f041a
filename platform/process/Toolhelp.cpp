/*
 * Copies the host's process list into a kernel object once, then hands it out entry by entry.
 * CreateToolhelp32Snapshot fills the list before the handle exists, so later steps only move the
 * position. Both Process32 calls go through Step, which differs only in whether it rewinds first.
 */
#include "platform/process/Toolhelp.h"

#include <dirent.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/process/ProcessIdentity.h"

namespace {

// The lock guards the position, as several threads may step through one handle.
class Snapshot final : public lmn45::platform::KernelObject {
 public:
  std::mutex lock;
  std::vector<PROCESSENTRY32W> entries;
  size_t next = 0;
};

std::vector<PROCESSENTRY32W> TakeProcesses() {
  std::vector<PROCESSENTRY32W> entries;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return entries;
  while (dirent* item = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(item->d_name, &end, 10);
    // Leaves only names that are wholly a positive number: "self" parses as 0, and "12ab" stops at
    // the "a".
    if (pid <= 0 || *end != 0) continue;
    auto stat = lmn45::process::ReadProcessStat(static_cast<pid_t>(pid));
    if (!stat) continue;  // ended meanwhile
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = static_cast<DWORD>(pid);
    entry.cntThreads = lmn45::process::ProgramThreads(static_cast<pid_t>(pid));
    entry.th32ParentProcessID = static_cast<DWORD>(stat->parent);
    entry.pcPriClassBase = 8;  // normal priority
    std::wstring path = lmn45::process::ProcessExecutablePath(static_cast<pid_t>(pid));
    // A name without a separator is kept whole, since npos + 1 wraps to 0.
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    name.copy(entry.szExeFile, MAX_PATH - 1);
    // Ends the name after the characters copied, at most MAX_PATH - 1 of them.
    entry.szExeFile[std::min<size_t>(name.size(), MAX_PATH - 1)] = 0;
    entries.push_back(entry);
  }
  closedir(proc);
  return entries;
}

BOOL Step(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto object = lmn45::platform::LookupHandleAs<Snapshot>(snapshot);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  // Rewinding lets a caller walk the same snapshot again; it doesn't look at the host anew.
  if (first) object->next = 0;
  if (object->next >= object->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // The caller's dwSize survives the copy, so a larger structure keeps its declared size for the
  // next call.
  DWORD size = entry->dwSize;
  *entry = object->entries[object->next++];
  entry->dwSize = size;
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  auto snapshot = std::make_shared<Snapshot>();
  if (flags & TH32CS_SNAPPROCESS) snapshot->entries = TakeProcesses();
  return lmn45::platform::MakeHandle(std::move(snapshot));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Step(snapshot, entry, true); }

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) { return Step(snapshot, entry, false); }
