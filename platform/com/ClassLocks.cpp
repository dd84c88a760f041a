#include "platform/com/ClassLocks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/com/Channel.h"

namespace lmn45::com::detail {
namespace {

// The lock file, made when missing (with the class folder, as the socket's listener makes it).
// It is opened without O_CREAT when it exists: a file of another user in the shared class folder
// (sticky, writable by everyone) may refuse an O_CREAT open. Callers that make it at once all
// open the one file.
int OpenLockFile(const std::string& path) {
  for (int tries = 0; tries < 8; ++tries) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::fchmod(fd, 0644);  // every user reads (and so locks) it, whatever the umask
      return fd;
    }
    if (errno == EEXIST) continue;  // made by another caller meanwhile: opened as it is
    if (errno != ENOENT || !channel::MakeClassFolder(path)) return -1;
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
    : m_path(channel::ClassSocketPath(clsid) + (kind == Kind::Registration ? ".registered" : ".starting")) {}

ClassLock::~ClassLock() { Release(); }

ClassLock::Taken ClassLock::TryAcquire() {
  // Under the table's lock, so that a fork cannot copy a locked file before it is recorded.
  HeldLocks& held = HeldLockFiles();
  std::lock_guard<std::mutex> guard(held.lock);
  if (m_fd >= 0) {
    if (held.fds.count(m_fd) != 0) return Taken::Held;
    m_fd = -1;  // closed in this process, a child made by fork()
  }
  int fd = OpenLockFile(m_path);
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
