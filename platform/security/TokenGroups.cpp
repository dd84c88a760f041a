/*
 * Works out whom a token stands for and which groups it carries. CurrentTokenIdentity supplies the
 * host ids, or the identity set for testing, which g_identityLock guards; TokenGroupsOf turns such
 * ids into group SIDs and adds the fixed groups around them. The administrators file is read only
 * for a uid other than 0, and anew for each list, so an edit shows in the next list built.
 */
#include "platform/security/TokenGroups.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/fs/Root.h"

namespace lmn45::security {
namespace {

std::mutex g_identityLock;
std::optional<TokenIdentity> g_testIdentity;

const SID_IDENTIFIER_AUTHORITY kNtAuthority = SECURITY_NT_AUTHORITY;

// The host groups that the root names as administrators.
std::vector<gid_t> AdministratorGroups() {
  std::vector<gid_t> groups;
  std::ifstream file(AdministratorGroupsFile());
  std::string line;
  while (std::getline(file, line)) {
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
               line.end());
    if (line.empty() || line[0] == '#') continue;
    // A number has at most nine digits, so it is at most 999999999 and std::stoul cannot overflow.
    // Other text is looked up as a group name, and a name the host does not know adds nothing.
    if (std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }) && line.size() < 10) {
      groups.push_back(static_cast<gid_t>(std::stoul(line)));
    } else if (const struct group* entry = getgrnam(line.c_str())) {
      groups.push_back(entry->gr_gid);
    }
  }
  return groups;
}

}  // namespace

std::string AdministratorGroupsFile() { return platform::fs::Root() + "/security/administrators"; }

TokenIdentity CurrentTokenIdentity() {
  {
    std::lock_guard<std::mutex> guard(g_identityLock);
    if (g_testIdentity) return *g_testIdentity;
  }
  TokenIdentity identity{geteuid(), getegid(), {}};
  int count = getgroups(0, nullptr);
  if (count > 0) {
    identity.groups.resize(static_cast<size_t>(count));
    // The first call only counts the groups. If this one fails with -1, the list becomes empty
    // instead of keeping zeros, which would read as gid 0.
    count = getgroups(count, identity.groups.data());
    identity.groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  }
  return identity;
}

void SetTokenIdentityForTesting(std::optional<TokenIdentity> identity) {
  std::lock_guard<std::mutex> guard(g_identityLock);
  g_testIdentity = std::move(identity);
}

std::vector<TokenGroup> TokenGroupsOf(const TokenIdentity& identity) {
  constexpr DWORD kEnabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  std::vector<TokenGroup> groups;
  groups.push_back({WellKnownSid(WinWorldSid), kEnabled});
  std::vector<gid_t> hostGroups{identity.gid};
  for (gid_t gid : identity.groups)
    if (std::find(hostGroups.begin(), hostGroups.end(), gid) == hostGroups.end()) hostGroups.push_back(gid);
  for (gid_t gid : hostGroups) {
    SidBytes sid = GroupSid(identity.uid, gid);
    // The loop above removed repeated gids; this compares SIDs, so different gids that yield one
    // SID still make a single entry.
    bool known = std::any_of(groups.begin(), groups.end(), [&](const TokenGroup& g) { return g.sid == sid; });
    if (!known) groups.push_back({sid, kEnabled});
  }
  groups.push_back({WellKnownSid(WinBuiltinUsersSid), kEnabled});
  groups.push_back({WellKnownSid(WinInteractiveSid), kEnabled});
  groups.push_back({WellKnownSid(WinAuthenticatedUserSid), kEnabled});
  SidBytes administrators = SidOf(kNtAuthority, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
  if (identity.uid == 0) {
    groups.push_back({administrators, kEnabled | SE_GROUP_OWNER});
  } else {
    std::vector<gid_t> named = AdministratorGroups();
    bool member = std::any_of(hostGroups.begin(), hostGroups.end(), [&](gid_t gid) {
      return std::find(named.begin(), named.end(), gid) != named.end();
    });
    if (member) groups.push_back({administrators, SE_GROUP_USE_FOR_DENY_ONLY});
  }
  return groups;
}

}  // namespace lmn45::security
