#include "platform/fs/SharedFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs/Root.h"

namespace lmn45::platform::fs {
namespace {

constexpr mode_t kSharedMode = 01777;

// Fails with errno; a link found where a folder or file was meant is EACCES.
bool Refuse(int error) {
  errno = error == ELOOP ? EACCES : error;
  return false;
}

FileDescriptor Fail(int error) {
  Refuse(error);
  return FileDescriptor();
}

// Whether a folder of another user keeps others from removing our files.
bool KeepsOthersOut(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0;
}

// One folder below parent, made with makeMode when missing (0: never made); shared folders are
// given 01777 when ours and must keep others out when not.
FileDescriptor OpenOneFolder(int parent, const std::string& name, mode_t makeMode, bool shared) {
  if (name == "..") return Fail(EACCES);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor folder(openat(parent, name.c_str(), flags));
  if (!folder.Valid() && errno == ENOENT && makeMode != 0) {
    if (mkdirat(parent, name.c_str(), shared ? 0700 : makeMode) != 0 && errno != EEXIST) return Fail(errno);
    folder = FileDescriptor(openat(parent, name.c_str(), flags));
  }
  if (!folder.Valid()) return Fail(errno == ENOTDIR ? EACCES : errno);  // a link or a file in its place
  if (!shared) return folder;
  struct stat status {};
  if (fstat(folder.Get(), &status) != 0) return Fail(errno);
  if (status.st_uid == geteuid()) {
    // Every local user may make files here, whatever the umask was.
    if ((status.st_mode & 07777) != kSharedMode && fchmod(folder.Get(), kSharedMode) != 0) return Fail(errno);
  } else if (!KeepsOthersOut(status)) {
    return Fail(EACCES);
  }
  return folder;
}

FileDescriptor Walk(int base, const std::string& relative, mode_t makeMode, bool shared) {
  FileDescriptor current(fcntl(base, F_DUPFD_CLOEXEC, 0));
  if (!current.Valid()) return Fail(errno);
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    FileDescriptor next = OpenOneFolder(current.Get(), name, makeMode, shared);
    if (!next.Valid()) return next;
    current = std::move(next);
  }
  return current;
}

}  // namespace

FileDescriptor OpenRootFolder(bool make) {
  std::string root = Root();
  if (make) {
    for (size_t slash = root.find('/', 1); ; slash = root.find('/', slash + 1)) {
      std::string prefix = root.substr(0, slash);
      if (mkdir(prefix.c_str(), 0755) == 0) {
        chmod(prefix.c_str(), 0755);  // made by us: every user may reach what lies below
      } else if (errno != EEXIST) {
        break;
      }
      if (slash == std::string::npos) break;
    }
  }
  return FileDescriptor(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FileDescriptor OpenOwnFolder(const std::string& name, mode_t mode, bool make) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return Fail(EACCES);
  FileDescriptor root = OpenRootFolder(make);
  if (!root.Valid()) return root;
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor folder(openat(root.Get(), name.c_str(), flags));
  if (!folder.Valid() && errno == ENOENT && make) {
    // Made 0700 first: nobody else reaches it before it has its mode.
    if (mkdirat(root.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
    folder = FileDescriptor(openat(root.Get(), name.c_str(), flags));
  }
  if (!folder.Valid()) return Fail(errno == ENOTDIR ? EACCES : errno);  // a link or a file in its place
  struct stat status {};
  if (fstat(folder.Get(), &status) != 0) return Fail(errno);
  if (status.st_uid == geteuid()) {
    if ((status.st_mode & 07777) != mode && fchmod(folder.Get(), mode) != 0) return Fail(errno);
  } else if (!IsRootKeeper(status.st_uid) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fail(EACCES);
  }
  return folder;
}

FileDescriptor::~FileDescriptor() {
  if (m_fd >= 0) close(m_fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() {
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

FileDescriptor OpenSharedFolder(const std::string& relative, bool make) {
  FileDescriptor root = OpenRootFolder(make);
  if (!root.Valid()) return root;
  return OpenSharedFolderBelow(root.Get(), relative, make);
}

FileDescriptor OpenSharedFolderBelow(int base, const std::string& relative, bool make) {
  return Walk(base, relative, make ? kSharedMode : 0, true);
}

FileDescriptor OpenRootOnlyFolder(const std::string& name, bool make) {
  constexpr mode_t kRootOnlyMode = 0755;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return Fail(EACCES);
  const bool root = geteuid() == 0;
  FileDescriptor base = OpenRootFolder(make && root);
  if (!base.Valid()) return base;
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor folder(openat(base.Get(), name.c_str(), flags));
  if (!folder.Valid() && errno == ENOENT && make && root) {
    if (mkdirat(base.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
    folder = FileDescriptor(openat(base.Get(), name.c_str(), flags));
  }
  if (!folder.Valid()) return Fail(errno == ENOTDIR ? EACCES : errno);  // a link or a file in its place
  struct stat status {};
  if (fstat(folder.Get(), &status) != 0) return Fail(errno);
  if (status.st_uid != 0) return Fail(EACCES);
  if ((status.st_mode & 07777) != kRootOnlyMode) {
    if (!root || fchmod(folder.Get(), kRootOnlyMode) != 0) {
      if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fail(EACCES);
    }
  }
  return folder;
}

FileDescriptor OpenUserFolderBelow(int base, const std::string& name, uid_t user, bool make) {
  constexpr mode_t kUserMode = 0700;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return Fail(EACCES);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor folder(openat(base, name.c_str(), flags));
  if (!folder.Valid() && errno == ENOENT && make) {
    // Made 0700 by this process, so nobody else can reach it before it is the user's.
    const bool made = mkdirat(base, name.c_str(), kUserMode) == 0;
    if (!made && errno != EEXIST) return Fail(errno);
    folder = FileDescriptor(openat(base, name.c_str(), flags));
    if (made && folder.Valid() && geteuid() != user && fchown(folder.Get(), user, static_cast<gid_t>(-1)) != 0)
      return Fail(errno);
  }
  if (!folder.Valid()) return Fail(errno == ENOTDIR ? EACCES : errno);  // a link or a file in its place
  struct stat status {};
  if (fstat(folder.Get(), &status) != 0) return Fail(errno);
  if (status.st_uid != user) return Fail(EACCES);
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Only its user or root may take the others' rights away.
    if (geteuid() != user && geteuid() != 0) return Fail(EACCES);
    if (fchmod(folder.Get(), kUserMode) != 0) return Fail(errno);
  }
  return folder;
}

FileDescriptor OpenFolderBelow(int base, const std::string& relative, mode_t makeMode) {
  return Walk(base, relative, makeMode, false);
}

bool IsMeant(const struct stat& status, mode_t kind, uid_t owner) {
  return (status.st_mode & S_IFMT) == kind && status.st_nlink == 1 && (owner == kAnyOwner || status.st_uid == owner);
}

FileDescriptor OpenFileIn(int folder, const char* name, int flags, uid_t owner) {
  const int wanted = flags & (O_ACCMODE | O_APPEND);
  FileDescriptor file(openat(folder, name, wanted | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) return Fail(errno);
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return Fail(errno);
  if (!IsMeant(status, S_IFREG, owner)) return Fail(EACCES);
  if (fcntl(file.Get(), F_SETFL, wanted) != 0) return Fail(errno);  // blocking again
  return file;
}

FileDescriptor CreateFileIn(int folder, const char* name, int flags, mode_t mode) {
  const int wanted = flags & (O_ACCMODE | O_APPEND);
  FileDescriptor file(openat(folder, name, wanted | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!file.Valid()) return Fail(errno);
  if (fchmod(file.Get(), mode) != 0) {
    int error = errno;
    unlinkat(folder, name, 0);
    return Fail(error);
  }
  return file;
}

FileDescriptor OpenOrCreateFileIn(int folder, const char* name, int flags, mode_t mode, bool* made) {
  // A few rounds: another process may make or remove the file between the two opens.
  for (int round = 0; round < 4; ++round) {
    FileDescriptor file = OpenFileIn(folder, name, flags, kAnyOwner);
    if (file.Valid() || errno != ENOENT) {
      if (made) *made = false;
      return file;
    }
    file = CreateFileIn(folder, name, flags, mode);
    if (file.Valid() || errno != EEXIST) {
      if (made) *made = file.Valid();
      return file;
    }
  }
  return Fail(EEXIST);
}

FileDescriptor OpenOwnFileIn(int folder, const char* name, int flags, mode_t mode) {
  // A few rounds: another process may make the name again between the removal and the make.
  for (int round = 0; round < 4; ++round) {
    struct stat status {};
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Fail(errno);
    } else if (!IsMeant(status, S_IFREG, kAnyOwner)) {
      return Fail(EACCES);  // a link, a second name, a FIFO, a folder: never written, never removed
    } else if (status.st_uid == geteuid() && (status.st_mode & 07777 & ~mode) == 0) {
      FileDescriptor file = OpenFileIn(folder, name, flags, geteuid());
      if (file.Valid() && fstat(file.Get(), &status) == 0 && (status.st_mode & 07777 & ~mode) == 0) return file;
      if (!file.Valid() && errno != ENOENT && errno != EACCES) return file;
      continue;  // changed since it was looked at
    } else if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) {
      return Fail(errno);  // another user's file, or one others may have opened: made again
    }
    FileDescriptor file = CreateFileIn(folder, name, flags, mode);
    if (file.Valid() || errno != EEXIST) return file;
  }
  return Fail(EEXIST);
}

FileDescriptor CreateTemporaryIn(int folder, const std::string& prefix, mode_t mode, std::string* name) {
  for (int round = 0; round < 16; ++round) {
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return Fail(errno);
    std::string candidate = prefix;
    for (unsigned char byte : random) {
      char hex[3];
      snprintf(hex, sizeof hex, "%02x", byte);
      candidate += hex;
    }
    FileDescriptor file = CreateFileIn(folder, candidate.c_str(), O_WRONLY, mode);
    if (file.Valid()) {
      *name = candidate;
      return file;
    }
    if (errno != EEXIST) return file;
  }
  return Fail(EEXIST);
}

bool ReplaceFileIn(int folder, const std::string& name, const std::string& text, mode_t mode) {
  std::string temporary;
  FileDescriptor file = CreateTemporaryIn(folder, "." + name + ".", mode, &temporary);
  if (!file.Valid()) return false;
  bool written = true;
  for (size_t at = 0; written && at < text.size();) {
    const ssize_t n = write(file.Get(), text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<size_t>(n);
  }
  if (written && renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) return true;
  const int error = errno;
  unlinkat(folder, temporary.c_str(), 0);
  errno = error;
  return false;
}

bool ChangeModeIn(int folder, const char* name, mode_t mode, mode_t kind, uid_t owner) {
  // The entry itself (a link is opened as a link, and refused), then changed through its
  // descriptor's name in /proc, which leads to no other file.
  FileDescriptor entry(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.Valid()) return Refuse(errno);
  struct stat status {};
  if (fstat(entry.Get(), &status) != 0) return false;
  if (S_ISLNK(status.st_mode) || !IsMeant(status, kind, owner)) return Refuse(EACCES);  // a link's name leads on
  std::string self = "/proc/self/fd/" + std::to_string(entry.Get());
  return chmod(self.c_str(), mode) == 0;
}

bool BindSocketIn(int socket, int folder, const std::string& path, mode_t mode) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The socket's own mode is the most its file gets at the bind (less by the umask); then exactly it.
  if (fchmod(socket, mode) != 0 || bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return ChangeModeIn(folder, name.c_str(), mode, S_IFSOCK, geteuid());
}

bool RemoveIfSame(int folder, const char* name, int fd) {
  struct stat open {}, named {};
  if (fstat(fd, &open) != 0 || fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
    errno = ENOENT;
    return false;
  }
  return unlinkat(folder, name, 0) == 0;
}

}  // namespace lmn45::platform::fs
