/*
 * Decides which user may serve a class and in which folder its socket lies. HomeOf derives a
 * class's home from the registry, SocketPathIn turns the home into a path, and HomeOfSocketPath
 * reads it back, so CheckServer can judge a connected server from the path and its peer
 * credentials. OpenClassFolder goes down from the root through folder descriptors and checks owner
 * and write bits of the machine's folder and the user's own. MayServe is the one rule behind the
 * folder, server and registration checks.
 */
#include "platform/com/ClassServers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/Utf.h"
#include "platform/com/Channel.h"
#include "platform/com/RegistryText.h"
#include "platform/eventlog/EventLog.h"
#include "platform/fs/Root.h"

namespace lmn45::com::detail {
namespace {

namespace fs = platform::fs;

constexpr const char* kMachineFolder = "com";
constexpr const char* kUsersFolder = "users";
// The event of a server, or a registration, refused for the user it runs as.
constexpr DWORD kRefusedServerEvent = 10000;

// A key found in either the default or the 64-bit registry view counts.
bool KeyExists(HKEY root, const std::wstring& subKey) {
  for (REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_64KEY}}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return true;
    }
  }
  return false;
}

// Takes two steps: the class names an AppID, and that AppID's key names a LocalService. A missing
// or empty value at either step's end means no service class.
bool IsServiceClass(const std::wstring& classKey) {
  std::wstring appId, service;
  return reg::ReadClassString(classKey, L"AppID", &appId) &&
         reg::ReadClassString(L"AppID\\" + appId, L"LocalService", &service) && !service.empty();
}

// A failure to write the event is dropped; the refusal stands without it.
void LogRefusal(const std::wstring& text) {
  DWORD error = 0;
  eventlog::AppendEventLine(L"DCOM", L"ERROR", kRefusedServerEvent, text, &error);
}

// Whether the folder's status fits a folder of the home: owned by one who may serve there,
// writable by its owner alone.
bool FolderFits(const ClassHome& home, const struct stat& status) {
  // Mode 0755 fits, while 0775 does not because of its group write bit.
  return S_ISDIR(status.st_mode) && MayServe(home, status.st_uid) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// One folder of the home below parent, made with mode (and given to owner, when this process
// may) when missing and make; this process's own folder is given the mode when others may
// write it.
fs::FileDescriptor OpenHomeFolder(int parent, const std::string& name, const ClassHome& home, mode_t mode,
                                  uid_t owner, bool make) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  fs::FileDescriptor folder(openat(parent, name.c_str(), flags));
  if (!folder.Valid() && errno == ENOENT && make) {
    // Made 0700 so that no other user gets in before owner and mode are set. EEXIST means another
    // process made it meanwhile; that folder is opened and checked like any other.
    if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return fs::FileDescriptor();
    folder = fs::FileDescriptor(openat(parent, name.c_str(), flags));
    struct stat made {};
    if (folder.Valid() && fstat(folder.Get(), &made) == 0 && made.st_uid == geteuid()) {
      if (geteuid() == 0 && owner != 0) {
        [[maybe_unused]] int given = fchown(folder.Get(), owner, static_cast<gid_t>(-1));
      }
      // Set explicitly because the umask may take bits from a mode given to mkdirat.
      fchmod(folder.Get(), mode);
    }
  }
  if (!folder.Valid()) {
    if (errno == ELOOP || errno == ENOTDIR) errno = EACCES;  // a link or a file in its place
    return folder;
  }
  struct stat status {};
  if (fstat(folder.Get(), &status) != 0) return fs::FileDescriptor();
  // Narrows a folder of this user, such as 0777 to 0755 for the machine's, and reads the status
  // again so that the check below sees the new mode.
  if (status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (fchmod(folder.Get(), mode) != 0 || fstat(folder.Get(), &status) != 0) return fs::FileDescriptor();
  }
  if (!FolderFits(home, status)) {
    errno = EACCES;
    return fs::FileDescriptor();
  }
  return folder;
}

}  // namespace

bool IsAdministrator(uid_t uid) { return fs::IsRootKeeper(uid); }

// The order decides: a service class belongs to the machine even if the user has a key for it,
// then the user's own key wins over a machine-wide one, and a class registered nowhere falls to
// the current user.
ClassHome HomeOf(REFCLSID clsid) {
  const std::wstring classKey = L"CLSID\\" + reg::GuidText(clsid);
  ClassHome own;
  own.user = geteuid();
  if (IsServiceClass(classKey)) return ClassHome{};
  if (KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + classKey)) return own;
  if (KeyExists(HKEY_CLASSES_ROOT, classKey)) return ClassHome{};
  return own;
}

// An administrator may serve in every home, another user in the one with their own id. The
// machine's home holds the marker kAdministrators in place of a user's id.
bool MayServe(const ClassHome& home, uid_t uid) { return uid == home.user || IsAdministrator(uid); }

std::string SocketPathIn(const ClassHome& home, REFCLSID clsid) {
  std::string folder = fs::Root() + "/" + kMachineFolder + "/";
  // For user 1000 the socket lies at com/users/1000/{CLSID} below the root, for the machine at
  // com/{CLSID}.
  if (home.user != ClassHome::kAdministrators) folder += std::string(kUsersFolder) + "/" + std::to_string(home.user) + "/";
  return folder + platform::ToUtf8(reg::GuidText(clsid));
}

bool HomeOfSocketPath(const std::string& path, ClassHome* home) {
  const std::string machine = fs::Root() + "/" + kMachineFolder + "/";
  if (path.compare(0, machine.size(), machine) != 0) return false;
  std::string rest = path.substr(machine.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    *home = ClassHome{};
    return !rest.empty();
  }
  const std::string users = std::string(kUsersFolder) + "/";
  if (rest.compare(0, users.size(), users) != 0) return false;
  rest = rest.substr(users.size());
  slash = rest.find('/');
  // Exactly one name may follow the user's folder: "1000/{CLSID}" passes, while "1000", "/{CLSID}"
  // and "1000/a/b" fail.
  if (slash == 0 || slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) return false;
  // Ten digits are enough for a 32-bit id and keep the 64-bit sum below from overflowing; the
  // range is checked after the loop.
  if (slash > 10) return false;
  uint64_t user = 0;
  for (size_t i = 0; i < slash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    user = user * 10 + static_cast<uint64_t>(rest[i] - '0');
  }
  // kAdministrators marks the machine's home, so it cannot stand for a user here.
  if (user >= ClassHome::kAdministrators) return false;
  home->user = static_cast<uid_t>(user);
  return true;
}

fs::FileDescriptor OpenClassFolder(const ClassHome& home, bool make) {
  fs::FileDescriptor root = fs::OpenSharedFolder("", make);  // the root itself, made 0755 when missing
  if (!root.Valid()) return root;
  const bool administrator = IsAdministrator(geteuid());
  // Checked against the machine's home even on the way to a user's folder, because whoever can
  // write here could replace what lies below.
  fs::FileDescriptor machine =
      OpenHomeFolder(root.Get(), kMachineFolder, ClassHome{}, 0755, fs::RootOwner(), make && administrator);
  if (!machine.Valid()) return machine;
  // The users' folders are made by an administrator: only one may write the machine's folder.
  if (home.user == ClassHome::kAdministrators) {
    // Made in advance, since other users cannot make it later. The result is ignored: the caller
    // asked for the machine's folder.
    if (make && administrator) fs::OpenSharedFolderBelow(machine.Get(), kUsersFolder, true);
    return machine;
  }
  fs::FileDescriptor users = fs::OpenSharedFolderBelow(machine.Get(), kUsersFolder, make && administrator);
  if (!users.Valid()) return users;
  // Either the user or an administrator may make this folder; root hands it to the user. Mode 0700
  // keeps other ordinary users out.
  return OpenHomeFolder(users.Get(), std::to_string(home.user), home, 0700, home.user,
                        make && MayServe(home, geteuid()));
}

// Also false, but without an event, when the path is no class socket path or the peer's
// credentials cannot be read.
bool CheckServer(int fd, const std::string& path) {
  ClassHome home;
  channel::PeerCredentials peer;
  if (!HomeOfSocketPath(path, &home) || !channel::GetPeerCredentials(fd, &peer)) return false;
  if (MayServe(home, peer.userId)) return true;
  std::string name = path.substr(path.find_last_of('/') + 1);
  LogRefusal(L"The server of " + platform::FromUtf8(name) + L" runs as user " + std::to_wstring(peer.userId) +
             L" (process " + std::to_wstring(peer.processId) + L"), who may not serve it: refused");
  return false;
}

// Refuses only for classes of the machine's home: HomeOf otherwise returns the current user's own
// home, which passes MayServe.
bool MayRegister(REFCLSID clsid) {
  if (MayServe(HomeOf(clsid), geteuid())) return true;
  LogRefusal(L"User " + std::to_wstring(geteuid()) + L" may not serve " + reg::GuidText(clsid) +
             L": its registration is refused");
  return false;
}

}  // namespace lmn45::com::detail
