#include "halsvc/CallerAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/com/CallContext.h"
#include "platform/memory/FileMapping.h"

namespace lmn45::halsvc {
namespace {

// The groups of a user: its primary group (*primary) and the groups it is a member of; none
// for a user the system does not know.
std::vector<gid_t> GroupsOf(uid_t user, gid_t* primary = nullptr) {
  std::vector<gid_t> groups;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return groups;
  if (primary) *primary = found->pw_gid;
  int count = 32;
  groups.resize(static_cast<size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<size_t>(count));
  return groups;
}

// The calling thread's supplementary groups, changed by the system call itself: the C
// library's setgroups changes every thread's (setfsuid and setfsgid are the thread's anyway).
bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// Whether the permission bits of the file at path give the user every one of the wanted
// rights (4 read, 2 write, 1 search), by owner, group or others as the file system decides.
bool Permits(uid_t user, const std::vector<gid_t>& groups, const std::string& path, mode_t wanted) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  if (user == 0) return true;
  mode_t bits = status.st_mode & 07;
  if (status.st_uid == user) {
    bits = (status.st_mode >> 6) & 07;
  } else {
    for (gid_t group : groups) {
      if (group == status.st_gid) {
        bits = (status.st_mode >> 3) & 07;
        break;
      }
    }
  }
  return (bits & wanted) == wanted;
}

// Whether every folder from the root down to (not including) the last component of the
// resolved path is searchable by the user.
bool FoldersSearchable(uid_t user, const std::vector<gid_t>& groups, const std::filesystem::path& resolved) {
  std::filesystem::path folder;
  for (auto part = resolved.begin(); part != resolved.end(); ++part) {
    if (std::next(part) == resolved.end()) break;
    folder /= *part;
    if (!Permits(user, groups, folder.string(), 1)) return false;
  }
  return true;
}

// Whether the mapping's memory belongs to the user.
bool MappingOwnedBy(HANDLE mapping, uid_t user) {
  uid_t owner = 0;
  return lmn45::platform::GetFileMappingOwner(mapping, &owner) && owner == user;
}

}  // namespace

uid_t CallingUser() {
  lmn45::com::CallerIdentity caller;
  if (FAILED(lmn45::com::GetCallerIdentity(&caller))) return geteuid();
  return static_cast<uid_t>(caller.userId);
}

bool UserMayReadFile(uid_t user, const std::string& hostPath) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(hostPath, error);
  if (error || !std::filesystem::is_regular_file(resolved, error)) return false;
  std::vector<gid_t> groups = GroupsOf(user);
  return FoldersSearchable(user, groups, resolved) && Permits(user, groups, resolved.string(), 4);
}

bool UserMayWriteFolder(uid_t user, const std::string& hostPath) {
  std::error_code error;
  std::filesystem::path existing = std::filesystem::path(hostPath).lexically_normal();
  while (!existing.empty() && !std::filesystem::exists(existing, error)) {
    if (existing == existing.parent_path()) return false;
    existing = existing.parent_path();
  }
  std::filesystem::path resolved = std::filesystem::canonical(existing, error);
  if (error || !std::filesystem::is_directory(resolved, error)) return false;
  std::vector<gid_t> groups = GroupsOf(user);
  return FoldersSearchable(user, groups, resolved) && Permits(user, groups, resolved.string(), 3);
}

CallersMapping OpenCallersMapping(const wchar_t* name) {
  CallersMapping opened;
  const InCallersSession session;
  SetLastError(ERROR_SUCCESS);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
  if (!mapping) {
    const DWORD error = GetLastError();
    opened.error = error == 0 ? E_OUTOFMEMORY : HRESULT_FROM_WIN32(error);
    return opened;
  }
  if (!MappingOwnedBy(mapping, CallingUser())) {
    CloseHandle(mapping);
    opened.error = E_ACCESSDENIED;
    opened.othersMemory = true;
    return opened;
  }
  opened.handle = mapping;
  return opened;
}

ActingAsUser::ActingAsUser(uid_t user) : m_user(geteuid()), m_group(getegid()) {
  if (user == m_user) {
    m_acting = true;
    return;
  }
  gid_t primary = 0;
  std::vector<gid_t> groups = GroupsOf(user, &primary);
  int count = getgroups(0, nullptr);
  m_groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (groups.empty() || count < 0 || getgroups(count, m_groups.data()) != count) return;
  m_changed = true;  // from here on the destructor gives the thread's identity back
  if (!SetThreadGroups(groups)) return;
  setfsgid(primary);
  if (static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != primary) return;
  setfsuid(user);
  m_acting = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == user;
}

ActingAsUser::~ActingAsUser() {
  if (!m_changed) return;
  setfsuid(m_user);
  setfsgid(m_group);
  SetThreadGroups(m_groups);
}

}  // namespace lmn45::halsvc
