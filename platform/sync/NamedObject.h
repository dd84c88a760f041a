// The namespace of named kernel objects in the root, shared by every process of that root.
//
// Each named object is a small file under $LMN45_ROOT/kernel/<namespace>/ that holds its type
// and its state block, mapped shared by every holder. A holder process keeps a shared lock on
// the file; the kernel drops it when the process ends, also by a crash. So "no process holds
// the object" is "an exclusive lock can be had", and a create that finds a file nobody holds
// starts a fresh object. Creates, opens and last releases are serialised by a lock file of the
// root. Folders are open to every local user (01777); an object's file is open to every local
// user when the security attributes it was created with say so, else to its creator's user
// and root (platform/security/NamedObjectSecurity.h); others get ERROR_ACCESS_DENIED.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/SecurityAttributes.h"
#include "platform/base/WinTypes.h"

namespace lmn45::platform {

enum class NamedObjectType : uint32_t { Event = 1, Semaphore = 2, Mutex = 3, Mapping = 4 };

// This process's hold on one named object; shared by all of the process's handles of it.
class NamedObject {
 public:
  // Called when the object ends for good (the last holder released it, or an open found it
  // left over from holders that all ended): the type's own clean-up outside the file.
  using GoneHook = std::function<void(const std::string& key)>;

  NamedObject(std::string key, int fd, void* file, size_t fileSize, NamedObjectType type, GoneHook gone);
  ~NamedObject();
  NamedObject(const NamedObject&) = delete;
  NamedObject& operator=(const NamedObject&) = delete;

  // The state block (zeroed, then initialised by the creator).
  void* Block() const;
  // The same in every process of the root (the file's path): identity and lock order.
  const std::string& Key() const { return m_key; }
  NamedObjectType Type() const { return m_type; }

 private:
  std::string m_key;
  int m_fd;
  void* m_file;
  size_t m_fileSize;
  NamedObjectType m_type;
  GoneHook m_gone;
};

// Creates the named object or joins the existing one. init runs on the zeroed block of a fresh
// object (key given) and may refuse it (false, error set). *existed tells which happened. Null with *error: ERROR_INVALID_HANDLE
// (the name holds another type), ERROR_ACCESS_DENIED (another user's object that is not open
// to every local user), ERROR_PATH_NOT_FOUND (unknown namespace prefix, no root),
// ERROR_FILENAME_EXCED_RANGE, or a system failure.
std::shared_ptr<NamedObject> CreateNamedObject(
    LPCWSTR name, NamedObjectType type, size_t blockSize,
    const std::function<bool(void* block, const std::string& key, DWORD* error)>& init,
    NamedObject::GoneHook gone, bool* existed, DWORD* error, const SECURITY_ATTRIBUTES* attributes = nullptr);

// Joins an existing named object; ERROR_FILE_NOT_FOUND when no process holds one of that name.
std::shared_ptr<NamedObject> OpenNamedObject(LPCWSTR name, NamedObjectType type,
                                             NamedObject::GoneHook gone, DWORD* error);

// A short name made from the key for a system-wide namespace (POSIX shared memory): "/lmn45-"
// and a 64-bit hash of the key, so objects of different roots never meet.
std::string SystemNameOf(const std::string& key);

}  // namespace lmn45::platform
