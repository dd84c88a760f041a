// The namespace of named kernel objects in the root, shared by every process of that root
// (README.md in this folder says how the objects are laid out and why no other user can cut,
// hold or forge root's).
//
// Each named object is a small file that holds its type and its state block, mapped shared by
// every holder. A holder process keeps a shared lock on the file; the kernel drops it when the
// process ends, also by a crash. So "no process holds the object" is "an exclusive lock can be
// had", and an object nobody holds is gone: a create or open of a name nobody holds first sweeps
// the namespaces of such files (with what goes with them, as the type's clean-up says), and a
// create makes a fresh file. The Global objects that root's processes make live in the root's
// folder "system", which root alone may write; their creates, sweeps and last releases are
// serialised by a lock file there that only root can open. Every other namespace lives under
// $LMN45_ROOT/kernel/: Global (01777, like /tmp) and the session namespaces (Session-<uid>, its
// user's alone, 0700, every object file in it too: one of another owner is refused), serialised
// by a lock file there that root takes only within a bound. A Global name is looked for in
// root's folder first. Files are opened without following links, made new with O_EXCL, and
// checked before use (platform/fs/SharedFolder.h); their locks are taken without blocking, within
// a bound. An object's file is open to every local user when the security attributes it was
// created with say so, else to its creator's user and root
// (platform/security/NamedObjectSecurity.h); others get ERROR_ACCESS_DENIED. A root process
// never uses an object under one of the system's fixed names that another user made
// (platform/sync/SystemObjectNames.h): it makes its own in its folder.
//
// A holder's view of the file is guarded for every thread (platform/sync/ViewFaults.h): a file
// cut short under it leaves zero pages and the object damaged, never a dead process; the next
// use of a damaged object gives the file its size back and the block the state this process
// first saw (Restore).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/SecurityAttributes.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/ViewFaults.h"

namespace lmn45::platform {

enum class NamedObjectType : uint32_t { Event = 1, Semaphore = 2, Mutex = 3, Mapping = 4 };

// This process's hold on one named object; shared by all of the process's handles of it.
class NamedObject {
 public:
  // space: the namespace folder below the root's kernel folder ("Global"), file: the object's
  // file name there, key: the file's full path.
  // guard: the standing guard of the view, registered before the view was first read.
  NamedObject(std::string space, std::string file, std::string key, int fd, void* fileView, size_t fileSize,
              NamedObjectType type, uid_t owner, std::unique_ptr<StandingView> guard);
  ~NamedObject();
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

  // The state block (zeroed, then initialised by the creator).
  void* Block() const;
  // The same in every process of the root (the file's path): identity and lock order.
  const std::string& Key() const { return m_key; }
  NamedObjectType Type() const { return m_type; }
  // The user whose process made the object (its file's owner).
  uid_t Owner() const { return m_owner; }
  // The file's device and inode, from its descriptor.
  dev_t Device() const { return m_device; }
  ino_t Inode() const { return m_inode; }
  // The block as this process made or joined it.
  const void* FirstBlock() const { return m_first.data(); }
  // Keeps the bytes [offset, offset + bytes) of the block as they are now (with the lock that
  // guards them held), unless the view is damaged: what Restore writes back.
  void Save(size_t offset, size_t bytes);

  // Whether the file was cut short under the view: the view holds zero pages of this process
  // where the object's were, and what is done there is lost.
  bool Damaged() const { return m_guard->Faulted(); }
  // Gives a damaged object its file's size and this process's view of it back. When nobody
  // restored the file's contents yet, the header and the saved block are written again and fix
  // runs on the block (to free what it holds for processes that were there). False when the
  // object stays damaged. Called with the object's lock not held.
  bool Restore(void (*fix)(void* block));

 private:
  std::string m_space;
  std::string m_file;
  std::string m_key;
  int m_fd;
  void* m_fileView;
  size_t m_fileSize;
  NamedObjectType m_type;
  uid_t m_owner;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  std::unique_ptr<StandingView> m_guard;
  std::vector<unsigned char> m_first;
  std::mutex m_savedLock;  // over m_saved, which threads of this process save and write back
  std::vector<unsigned char> m_saved;
};

// What goes with an object of the type outside its file (a mapping's shared memory), removed
// when the object ends for good: its last holder released it, or a create, an open or a sweep
// found nobody holding it. Set once by the concern that makes objects of the type; objects of a
// type whose clean-up this process does not know are left to a process that does (the sync
// types have none).
using NamedObjectCleanUp = void (*)(const std::string& key);
void SetNamedObjectCleanUp(NamedObjectType type, NamedObjectCleanUp cleanUp);

// The largest block of a named object: its file is one page at most.
inline constexpr size_t kMaxNamedBlockSize = 4096 - 64;

// Creates the named object or joins the existing one (a block of at most kMaxNamedBlockSize:
// else ERROR_INVALID_PARAMETER). init runs on the zeroed block of a fresh
// object (key given) and may refuse it (false, error set). *existed tells which happened. Null
// with *error: ERROR_INVALID_HANDLE (the name holds another type), ERROR_ACCESS_DENIED (another
// user's object that is not open to every local user; something that is no object's file under
// the name, such as a link; a left-over file of another user that cannot be removed),
// ERROR_PATH_NOT_FOUND (unknown namespace prefix, no root), ERROR_FILENAME_EXCED_RANGE, or a
// system failure.
std::shared_ptr<NamedObject> CreateNamedObject(
    LPCWSTR name, NamedObjectType type, size_t blockSize,
    const std::function<bool(void* block, const std::string& key, DWORD* error)>& init, bool* existed,
    DWORD* error, const SECURITY_ATTRIBUTES* attributes = nullptr);

// Joins an existing named object; ERROR_FILE_NOT_FOUND when no process holds one of that name.
std::shared_ptr<NamedObject> OpenNamedObject(LPCWSTR name, NamedObjectType type, DWORD* error);

// While it lives, the calling thread's session-local names (no "Global\\" prefix) are those of
// the user's session namespace instead of its own user's: a server that opens a client's
// objects for it, by the client's identity. It widens nothing: the namespace and its objects
// are still opened only as this process may.
class SessionOfUser {
 public:
  explicit SessionOfUser(uid_t user);
  ~SessionOfUser();
  SessionOfUser(const SessionOfUser&) = delete;
  SessionOfUser& operator=(const SessionOfUser&) = delete;

 private:
  bool m_had;
  uid_t m_user;
};

// A short name made from the key for a system-wide namespace (POSIX shared memory): "/lmn45-"
// and a 64-bit hash of the key, so objects of different roots never meet.
std::string SystemNameOf(const std::string& key);

}  // namespace lmn45::platform
