/*
 * Finds the store keys behind registry handles and paths. A handle stands for a Node kept in
 * g_handles; ResolveHandle turns it back into a node inside a Transaction, and OpenNode or
 * CreateNode then append names, apply the 32-bit view and walk the store from the hive root. A
 * classes node carries two key ids, the user's and the machine's, which are merged with the user's
 * first. The handle table is shared by all threads under g_handleLock.
 */
#include "platform/registry/RegKeys.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/base/ThreadExit.h"
#include "platform/module/ProcessBits.h"
#include "platform/security/Sid.h"

namespace lmn45::registry {
namespace {

std::mutex g_handleLock;
std::map<ULONG_PTR, Node> g_handles;
// Grows by 0x10 per handle and is not set back when one is closed, so an old handle does not come
// to mean another key.
ULONG_PTR g_nextHandle = 0x10000;

// folded must already be in FoldName form, so upper case for ASCII letters.
bool Is(const std::wstring& name, const wchar_t* folded) { return FoldName(name) == folded; }

// Keys of the classes that the 32-bit view sees in Wow6432Node; the others are shared.
bool IsRedirectedClass(const std::wstring& name) { return Is(name, L"CLSID") || Is(name, L"INTERFACE"); }

// Inserts Wow6432Node below classes[at - 1] when names[at] is a redirected class key.
void RedirectClasses(std::vector<std::wstring>& names, size_t at) {
  // With at = 2, SOFTWARE\Classes\CLSID\X becomes SOFTWARE\Classes\Wow6432Node\CLSID\X. A path
  // that already has the node there does not match and stays as it is.
  if (names.size() > at && IsRedirectedClass(names[at])) names.insert(names.begin() + at, L"Wow6432Node");
}

// The 32-bit view of a path below its hive.
std::vector<std::wstring> Redirect(Hive hive, std::vector<std::wstring> names) {
  switch (hive) {
    case Hive::Machine:
      if (!names.empty() && Is(names[0], L"SOFTWARE")) {
        if (names.size() >= 2 && Is(names[1], L"CLASSES"))
          RedirectClasses(names, 2);
        else if (names.size() < 2 || !Is(names[1], L"WOW6432NODE"))
          names.insert(names.begin() + 1, L"WOW6432Node");
      }
      break;
    case Hive::Users:
      // names[0] is the user's SID here. Only the class keys are redirected; other user software
      // is shared by both views.
      if (names.size() >= 3 && Is(names[1], L"SOFTWARE") && Is(names[2], L"CLASSES")) RedirectClasses(names, 3);
      break;
    case Hive::Classes:
      RedirectClasses(names, 0);
      break;
  }
  return names;
}

std::vector<std::wstring> UserClassesPrefix() {
  return {CurrentUserSid(), L"Software", L"Classes"};
}
std::vector<std::wstring> MachineClassesPrefix() { return {L"SOFTWARE", L"Classes"}; }

KeyId Walk(Transaction& t, KeyId from, const std::vector<std::wstring>& names) {
  KeyId key = from;
  for (const std::wstring& name : names) {
    key = t.Child(key, name);
    if (key == 0) return 0;
  }
  return key;
}

// *created ends up telling about the last name, as each step overwrites it. With no names it is
// not touched, so CreateNode clears it beforehand.
KeyId WalkCreating(Transaction& t, KeyId from, const std::vector<std::wstring>& names, bool* created) {
  KeyId key = from;
  for (const std::wstring& name : names) {
    KeyId child = t.Child(key, name);
    if (child == 0) {
      child = t.CreateChild(key, name);
      if (created) *created = true;
    } else if (created) {
      *created = false;
    }
    key = child;
  }
  return key;
}

std::vector<std::wstring> Concat(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
  std::vector<std::wstring> out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

void ResolveClasses(Transaction& t, Node& node) {
  node.user = Walk(t, t.UsersRoot(), Concat(UserClassesPrefix(), node.path));
  node.machine = Walk(t, t.MachineRoot(), Concat(MachineClassesPrefix(), node.path));
}

// Classes has no root of its own and would come out as Users, so callers deal with classes nodes
// first.
KeyId HiveRoot(Transaction& t, Hive hive) { return hive == Hive::Machine ? t.MachineRoot() : t.UsersRoot(); }

// Leaves id at 0, which makes ResolveHandle look the key up by path. HKEY_CURRENT_USER is
// HKEY_USERS with the user's SID as the first name.
bool PredefinedNode(HKEY key, Node& node) {
  node = Node{};
  node.access = KEY_ALL_ACCESS;
  if (key == HKEY_LOCAL_MACHINE) {
    node.hive = Hive::Machine;
  } else if (key == HKEY_USERS) {
    node.hive = Hive::Users;
  } else if (key == HKEY_CURRENT_USER) {
    node.hive = Hive::Users;
    node.path = {CurrentUserSid()};
  } else if (key == HKEY_CLASSES_ROOT) {
    node.hive = Hive::Classes;
  } else {
    return false;
  }
  return true;
}

// Whether this process may see the node: a user who does not administer the store sees the
// machine's keys and its own key of HKEY_USERS, not another user's.
bool MaySee(Transaction& t, const Node& node) {
  return t.MayWrite() || node.hive != Hive::Users || node.path.empty() ||
         FoldName(node.path[0]) == FoldName(CurrentUserSid());
}

}  // namespace

// The pointer leads into a string owned by the calling thread. A later call there rewrites it
// after a change of user, so copy the text to keep it.
const wchar_t* CurrentUserSid() {
  // The token user's SID: S-1-5-18 for root, as the local system account's hive. It follows
  // the process's effective user (a process that takes another user gets that user's hive).
  thread_local uid_t user = static_cast<uid_t>(-1);
  struct SidOfThread {};
  std::wstring& sid = lmn45::platform::ThreadOwn<std::wstring, SidOfThread>();
  if (const uid_t now = geteuid(); now != user || sid.empty()) {
    lmn45::security::SidBytes bytes = lmn45::security::UserSid(now);
    sid = lmn45::security::SidText(bytes.data());
    user = now;
  }
  return sid.c_str();
}

std::vector<std::wstring> SplitPath(LPCWSTR subKey) {
  std::vector<std::wstring> names;
  if (subKey == nullptr) return names;
  std::wstring current;
  for (const wchar_t* p = subKey; *p; ++p) {
    if (*p == L'\\') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

bool Uses32BitView(REGSAM samDesired) {
  // The 32-bit flag wins when both are given; without either, the process's own bitness decides.
  if (samDesired & KEY_WOW64_32KEY) return true;
  if (samDesired & KEY_WOW64_64KEY) return false;
  return module::IsProcess32Bit();
}

bool IsPredefined(HKEY key) {
  Node ignored;
  return PredefinedNode(key, ignored);
}

LONG ResolveHandle(Transaction& t, HKEY key, Node& node) {
  if (PredefinedNode(key, node)) {
    // Open handles carry the access given to MakeKeyHandle; predefined ones have none stored, so a
    // read-only store lowers theirs here.
    if (!t.MayWrite()) node.access = KEY_READ;
  } else {
    std::lock_guard<std::mutex> guard(g_handleLock);
    auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(key));
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    node = it->second;
  }
  switch (node.hive) {
    case Hive::Machine:
    case Hive::Users:
      if (node.id == 0) {
        // A predefined key: the hive root, or the user's own key (which may not exist yet).
        node.id = Walk(t, HiveRoot(t, node.hive), node.path);
        return ERROR_SUCCESS;
      }
      // Store ids are not reused (AUTOINCREMENT), so a handle to a deleted key stays dead even
      // when a key of the same name is made again.
      return t.Exists(node.id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    case Hive::Classes:
      // Classes handles are looked up by path on each use, so a user key created after opening is
      // found and takes precedence.
      ResolveClasses(t, node);
      return node.path.empty() || node.user || node.machine ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  return ERROR_INVALID_HANDLE;
}

LONG OpenNode(Transaction& t, const Node& base, const std::vector<std::wstring>& names, bool view32, Node& node) {
  node = Node{};
  node.hive = base.hive;
  node.path = Concat(base.path, names);
  // Redirection needs the whole path: CLSID opened below a handle to SOFTWARE\Classes is
  // recognised only once both are joined.
  if (view32) node.path = Redirect(node.hive, node.path);
  if (!MaySee(t, node)) return ERROR_ACCESS_DENIED;
  if (node.IsClasses()) {
    ResolveClasses(t, node);
    return node.path.empty() || node.user || node.machine ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  node.id = Walk(t, HiveRoot(t, node.hive), node.path);
  return node.id ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG CreateNode(Transaction& t, const Node& base, const std::vector<std::wstring>& names, bool view32, Node& node,
                bool* created) {
  node = Node{};
  node.hive = base.hive;
  node.path = Concat(base.path, names);
  if (view32) node.path = Redirect(node.hive, node.path);
  *created = false;
  if (!MaySee(t, node)) return ERROR_ACCESS_DENIED;
  if (!node.IsClasses()) {
    // Store failures leave as a StoreError exception, so no check of the id follows.
    node.id = WalkCreating(t, HiveRoot(t, node.hive), node.path, created);
    return ERROR_SUCCESS;
  }
  // Classes: follow the key where it exists (HKCU first); a missing key goes where its parent
  // is written (HKCU when the parent exists there below the root, else HKLM).
  KeyId user = Walk(t, t.UsersRoot(), UserClassesPrefix());
  KeyId machine = Walk(t, t.MachineRoot(), MachineClassesPrefix());
  for (size_t i = 0; i < node.path.size(); ++i) {
    const std::wstring& name = node.path[i];
    KeyId nextUser = user ? t.Child(user, name) : 0;
    KeyId nextMachine = machine ? t.Child(machine, name) : 0;
    *created = false;
    if (nextUser == 0 && nextMachine == 0) {
      // A missing first name goes to the machine side even if the user has a Classes key. If .abc
      // exists only for the user, .abc\Shell is made there; if .abc is new, both land in HKLM.
      if (user && i > 0) {
        nextUser = t.CreateChild(user, name);
      } else {
        // Happens at the first name only, as afterwards at least one side is set. Null is passed
        // because making the prefix must not count as making the requested key.
        if (machine == 0) machine = WalkCreating(t, t.MachineRoot(), Concat(MachineClassesPrefix(), {}), nullptr);
        nextMachine = t.CreateChild(machine, name);
      }
      *created = true;
    }
    // A side without this name becomes 0 and takes no part in the deeper names.
    user = nextUser;
    machine = nextMachine;
  }
  node.user = user;
  node.machine = machine;
  return ERROR_SUCCESS;
}

std::vector<std::wstring> NodeSubkeys(Transaction& t, const Node& node) {
  if (!node.IsClasses()) return node.id ? t.SubkeyNames(node.id) : std::vector<std::wstring>{};
  // emplace keeps the first entry, so .Txt from the user hides .txt from the machine; the map also
  // sorts by folded name.
  std::map<std::wstring, std::wstring> merged;  // fold -> name
  if (node.user)
    for (const std::wstring& name : t.SubkeyNames(node.user)) merged.emplace(FoldName(name), name);
  if (node.machine)
    for (const std::wstring& name : t.SubkeyNames(node.machine)) merged.emplace(FoldName(name), name);
  std::vector<std::wstring> names;
  for (auto& [fold, name] : merged) names.push_back(name);
  return names;
}

std::vector<StoredValue> NodeValues(Transaction& t, const Node& node) {
  if (!node.IsClasses()) return node.id ? t.Values(node.id) : std::vector<StoredValue>{};
  std::vector<StoredValue> values;
  // Kept beside the list so that values stay in stored order, the user's first, while machine
  // values of the same name are dropped.
  std::set<std::wstring> seen;
  for (KeyId key : {node.user, node.machine}) {
    if (key == 0) continue;
    for (StoredValue& value : t.Values(key))
      if (seen.insert(FoldName(value.name)).second) values.push_back(std::move(value));
  }
  return values;
}

std::optional<StoredValue> NodeValue(Transaction& t, const Node& node, const std::wstring& name) {
  // A plain node is tried as its id and then 0, which is skipped. For classes, a value absent from
  // the user key is still found in the machine key.
  for (KeyId key : {node.IsClasses() ? node.user : node.id, node.IsClasses() ? node.machine : KeyId(0)}) {
    if (key == 0) continue;
    if (auto value = t.GetValue(key, name)) return value;
  }
  return std::nullopt;
}

HKEY MakeKeyHandle(const Node& node, REGSAM access) {
  std::lock_guard<std::mutex> guard(g_handleLock);
  ULONG_PTR value = g_nextHandle;
  g_nextHandle += 0x10;
  Node stored = node;
  stored.access = access;
  g_handles.emplace(value, stored);
  return reinterpret_cast<HKEY>(value);
}

bool CloseKeyHandle(HKEY key) {
  std::lock_guard<std::mutex> guard(g_handleLock);
  // False for a handle that is not in the table, such as one closed twice.
  return g_handles.erase(reinterpret_cast<ULONG_PTR>(key)) > 0;
}

}  // namespace lmn45::registry
