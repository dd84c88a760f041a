#include "platform/com/ClassLocks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/base/Utf.h"
#include "platform/com/RegistryText.h"
#include "platform/fs/SharedFolder.h"

namespace lmn45::com::detail {
namespace {

namespace fs = platform::fs;

// The lock file, made when missing, in the class's folder (ClassServers.h), which only users
// who may serve the class may write. A file there of a user who may not serve it (left from
// when the folder was open to every user) is replaced by one who may: whoever holds that file
// holds no lock of the class. A user who may not serve the class cannot open its locks.
int OpenLockFile(const ClassHome& home, const std::string& name) {
  const bool server = MayServe(home, geteuid());
  fs::FileDescriptor folder = OpenClassFolder(home, server);
  if (!folder.Valid()) return -1;
  for (int tries = 0; tries < 8; ++tries) {
    struct stat found {};
    if (fstatat(folder.Get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && !MayServe(home, found.st_uid)) {
      if (!server) {
        errno = EACCES;
        return -1;
      }
      if (unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) return -1;
      continue;
    }
    fs::FileDescriptor file = fs::OpenFileIn(folder.Get(), name.c_str(), O_RDONLY, fs::kAnyOwner);
    if (file.Valid()) return file.Release();
    if (errno != ENOENT || !server) return -1;
    file = fs::CreateFileIn(folder.Get(), name.c_str(), O_RDONLY, 0600);
    if (file.Valid()) {
      // Made by root in an administrator's (or a user's) folder: the folder's owner opens it too.
      struct stat owner {};
      if (geteuid() == 0 && fstat(folder.Get(), &owner) == 0 && owner.st_uid != 0) {
        [[maybe_unused]] int given = fchown(file.Get(), owner.st_uid, static_cast<gid_t>(-1));
      }
      return file.Release();
    }
    if (errno != EEXIST) return -1;  // else made by another caller meanwhile: opened as it is
  }
  return -1;
}

// The lock files held in this process. A child made by fork() without exec closes its copies
// at once: the lock of an open file is given back only when every copy of it is closed, so a
// child that lives on must not keep the lock its parent gives back.
struct HeldLocks {
  std::mutex lock;
  std::set<int> fds;
};

HeldLocks& HeldLockFiles() {
  static HeldLocks* held = [] {
    auto* made = new HeldLocks;  // outlives static destructors of other modules
    pthread_atfork([] { HeldLockFiles().lock.lock(); }, [] { HeldLockFiles().lock.unlock(); },
                   [] {
                     HeldLocks& inChild = HeldLockFiles();
                     for (int fd : inChild.fds) ::close(fd);
                     inChild.fds.clear();
                     inChild.lock.unlock();
                   });
    return made;
  }();
  return *held;
}

}  // namespace

ClassLock::ClassLock(REFCLSID clsid, Kind kind)
    : m_home(HomeOf(clsid)),
      m_name(platform::ToUtf8(reg::GuidText(clsid)) + (kind == Kind::Registration ? ".registered" : ".starting")) {}

ClassLock::~ClassLock() { Release(); }

ClassLock::Taken ClassLock::TryAcquire() {
  // Under the table's lock, so that a fork cannot copy a locked file before it is recorded.
  HeldLocks& held = HeldLockFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  if (m_fd >= 0) {
    if (held.fds.count(m_fd) != 0) return Taken::Held;
    m_fd = -1;  // closed in this process, a child made by fork()
  }
  int fd = OpenLockFile(m_home, m_name);
  if (fd < 0) return Taken::Unavailable;
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Taken::Busy : Taken::Unavailable;
  }
  held.fds.insert(fd);
  m_fd = fd;
  return Taken::Held;
}

void ClassLock::Release() {
  if (m_fd < 0) return;
  HeldLocks& held = HeldLockFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  // Closing the open file of the lock gives it back; in a child made by fork() it is closed
  // already, and its number may belong to another file by now.
  if (held.fds.erase(m_fd) != 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace lmn45::com::detail
