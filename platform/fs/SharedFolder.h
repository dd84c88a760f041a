// Folders that other local users may write (the root's named-object namespaces, class sockets,
// event logs and exit records, 01777 like /tmp, and folders a client names to the service), and
// the files in them. Any user may plant a link, or a file of theirs, under a name that another
// user's process is about to use there; so these are reached one component at a time under a
// folder descriptor without following links, made new with O_EXCL where a new file is meant, and
// checked (kind, links, owner) before anything is changed through them. The root itself and the
// folders of it that only the root's own processes write are opened here too, and they and the
// files and sockets made in them get their modes whatever the umask.
//
// Failures answer -1 (or false) with errno; what was found but not meant (a link, a FIFO, a file
// with more than one name, another owner's file) answers EACCES.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace lmn45::platform::fs {

// Any owner will do: a file that any local user may have made.
inline constexpr uid_t kAnyOwner = static_cast<uid_t>(-1);

// An open descriptor, closed with its holder.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release();

 private:
  int m_fd = -1;
};

// The root itself, trusted as it is named (links followed); with make, it and its missing
// parents are made 0755 whatever the umask.
FileDescriptor OpenRootFolder(bool make);

// A folder of the root that only the root's own processes write ("usb", "sim"), one level below
// the root, without following a link: with make, a missing one is made with exactly the mode
// whatever the umask; one of this process's user is given the mode; one of another user must be
// the root's (IsRootKeeper) and writable by its owner alone. Anything else answers EACCES.
FileDescriptor OpenOwnFolder(const std::string& name, mode_t mode, bool make = true);

// The shared folder at the path relative to the root ("kernel/Global"), every component a folder
// that every local user may write. The root itself is trusted (made 0755 when missing); below it
// no link is followed. With make, missing components are made 01777; a component of this
// process's user is given 01777 whatever the umask; one of another user must keep others from
// removing what is ours (sticky, or writable by its owner alone).
FileDescriptor OpenSharedFolder(const std::string& relative, bool make = true);
// The same below the shared folder base.
FileDescriptor OpenSharedFolderBelow(int base, const std::string& relative, bool make = true);

// The folder name directly below the root that root alone may write and every user may search
// (root's own named objects): owned by root, writable by nobody else. With make, a root
// process makes a missing one 0755 (and gives one of its own that mode); anything else under the
// name (another owner's, one others may write, a link) answers EACCES. The root folder is its
// owner's alone, so nobody else can put anything under the name.
FileDescriptor OpenRootOnlyFolder(const std::string& name, bool make);

// The folder name of the shared folder base that is the user's alone (a user's own namespace):
// owned by the user and writable by nobody else. With make, a missing one is made 0700 (and
// given to the user when this process is root's); one of the user's that others may write is
// made 0700 by the user or root. One of another owner, or that others may write, answers EACCES.
FileDescriptor OpenUserFolderBelow(int base, const std::string& name, uid_t user, bool make);

// The folder at the path relative to the folder base ("a/b/c"; "." and empty components are
// skipped, ".." is refused), without following links; with makeMode, missing components are
// made with that mode.
FileDescriptor OpenFolderBelow(int base, const std::string& relative, mode_t makeMode = 0);

// The regular file name of the folder, without following a link and without blocking on a FIFO
// (flags: O_RDONLY, O_WRONLY or O_RDWR, O_APPEND; O_NOFOLLOW, O_NOCTTY and O_CLOEXEC are added),
// answered only when it has one link and is owned by owner (kAnyOwner: by anyone).
FileDescriptor OpenFileIn(int folder, const char* name, int flags, uid_t owner);
// Makes the file name new in the folder (O_CREAT | O_EXCL: an existing name, a link included,
// answers EEXIST), with exactly the mode whatever the umask.
FileDescriptor CreateFileIn(int folder, const char* name, int flags, mode_t mode);
// Opens the file as OpenFileIn (any owner), or makes it as CreateFileIn when it is missing;
// *made tells which.
FileDescriptor OpenOrCreateFileIn(int folder, const char* name, int flags, mode_t mode, bool* made = nullptr);
// The regular file name of the folder as this process's user's own: one name, owned by this
// process's user, no more rights than the mode gives. Missing, it is made with the mode; a
// regular file of another user, or one of ours that others may have opened, is removed and made
// again, so that nothing another user made or opened before is written or locked through it. A
// link, a second name, a FIFO or a folder under the name answers EACCES and stays; a file that
// cannot be removed (another user's in a sticky folder of a process that is not root's) answers
// the error of the removal.
FileDescriptor OpenOwnFileIn(int folder, const char* name, int flags, mode_t mode);
// Makes a new file of a name of its own, prefix and random letters, in the folder (to be
// written whole and renamed into place); *name is its name.
FileDescriptor CreateTemporaryIn(int folder, const std::string& prefix, mode_t mode, std::string* name);
// Writes the text whole into a new temporary of the folder (CreateTemporaryIn, "." + name + "."
// its prefix) with the mode and renames it over name: nothing under any other name is followed
// or written, and readers see the old file or the new one. False (and no temporary left) when
// it cannot.
bool ReplaceFileIn(int folder, const std::string& name, const std::string& text, mode_t mode);

// Gives the entry name of the folder the mode, when it is of the kind (S_IFREG, S_IFSOCK), has
// one link and is owned by owner; a link is never followed nor changed.
bool ChangeModeIn(int folder, const char* name, mode_t mode, mode_t kind, uid_t owner);
// Binds the Unix socket to path, whose last component is a name of the folder, with exactly
// the mode whatever the umask (never more, not even for a moment).
bool BindSocketIn(int socket, int folder, const std::string& path, mode_t mode);
// Removes the entry name of the folder when it is still the file open as fd.
bool RemoveIfSame(int folder, const char* name, int fd);

// Whether the status is of the kind with one link, owned by owner (kAnyOwner: by anyone).
bool IsMeant(const struct stat& status, mode_t kind, uid_t owner);

}  // namespace lmn45::platform::fs
