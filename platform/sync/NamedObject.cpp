#include "platform/sync/NamedObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/fs/Root.h"
#include "platform/fs/SharedFolder.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/SystemObjectNames.h"

#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif

namespace lmn45::platform {
namespace {

constexpr uint32_t kMagic = 0x4C4E4F42;  // "BONL"
constexpr uint32_t kRestoring = 0x524E4F42;  // "BONR": a process writes the saved block back
constexpr size_t kHeaderSize = 64;       // keeps the block aligned for locks and atomics
constexpr size_t kMaxNameLength = MAX_PATH;
constexpr size_t kMaxBlockSize = kMaxNamedBlockSize;
static_assert(kHeaderSize + kMaxBlockSize == 4096);

struct FileHeader {
  uint32_t magic;
  uint32_t type;
  uint64_t blockSize;
};

using InitHook = std::function<bool(void* block, const std::string& key, DWORD* error)>;

// This process's named objects by key, so that a process holds each file once (its lock
// belongs to the one open file description).
struct Registry {
  std::mutex lock;
  std::map<std::string, std::pair<NamedObject*, std::weak_ptr<NamedObject>>> objects;
};

Registry& Objects() {
  static Registry* registry = new Registry;
  return *registry;
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_GEN_FAILURE;
  }
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

void AppendUtf8Escaped(std::string& out, wchar_t c) {
  auto isPlain = [](wchar_t ch) {
    return (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9') ||
           ch == L'_' || ch == L'-' || ch == L'.';
  };
  if (isPlain(c) && !(out.empty() && c == L'.')) {
    out += static_cast<char>(c);
    return;
  }
  unsigned char bytes[4];
  size_t n;
  auto u = static_cast<uint32_t>(c);
  if (u < 0x80) {
    bytes[0] = static_cast<unsigned char>(u);
    n = 1;
  } else if (u < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    n = 2;
  } else if (u < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<unsigned char>(0xF0 | ((u >> 18) & 0x07));
    bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    n = 4;
  }
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(hex, sizeof hex, "%%%02X", bytes[i]);
    out += hex;
  }
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (towlower(text[i]) != towlower(prefix[i])) return false;
  return true;
}

// The user whose session namespace this thread's session-local names name (see SessionOfUser).
thread_local bool t_hasSessionUser = false;
thread_local uid_t t_sessionUser = 0;

uid_t SessionUser() { return t_hasSessionUser ? t_sessionUser : getuid(); }

constexpr char kSessionPrefix[] = "Session-";

// Root's own folder for the Global objects its processes make (only root writes it), and the
// name of its lock file there (only root can open it).
constexpr char kSystemSpace[] = "system";
constexpr char kLockName[] = ".lock";
// How long root waits for a lock that another user can hold: the lock of the kernel folder, or
// the shared lock of an object's file that it joins.
constexpr auto kLockBound = std::chrono::milliseconds(1000);

bool IsRoot() { return geteuid() == 0; }

// Where a name lives: its file name, the namespaces it is looked for in, in order, and the one a
// create makes it in. A session namespace is its user's alone, and so is every object file in
// it; root's folder is root's.
struct Place {
  std::string file;
  std::vector<std::string> lookIn;
  std::string freshIn;
  uid_t owner = fs::kAnyOwner;  // of a session namespace and its files; anyone's for Global
};

bool PlaceOfName(LPCWSTR name, Place* place, DWORD* error) {
  std::wstring text(name);
  if (text.size() > kMaxNameLength) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (StartsWithNoCase(text, L"Global\\")) {
    text.erase(0, 7);
    // Root's own first. Root makes its objects there, and never uses one of the fixed names
    // that another user made.
    place->lookIn.push_back(kSystemSpace);
    if (!IsRoot() || !IsSystemObjectName(text)) place->lookIn.push_back("Global");
    place->freshIn = IsRoot() ? kSystemSpace : "Global";
  } else {
    // Session namespace: one per user here.
    place->owner = SessionUser();
    place->freshIn = kSessionPrefix + std::to_string(place->owner);
    place->lookIn.push_back(place->freshIn);
    if (StartsWithNoCase(text, L"Local\\")) text.erase(0, 6);
  }
  if (text.find(L'\\') != std::wstring::npos) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string escaped;
  for (wchar_t c : text) AppendUtf8Escaped(escaped, c);
  if (escaped.empty()) escaped = "%";
  if (escaped.size() > 200) {
    char hash[24];
    snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(escaped)));
    escaped = escaped.substr(0, 160) + hash;
  }
  place->file = std::move(escaped);
  return true;
}

// The root's path with its links resolved, the same in every process: the start of every key.
// Empty without a root.
std::string RootPath() {
  char resolved[PATH_MAX];
  if (realpath(fs::Root().c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

std::string KeyOf(const std::string& rootPath, const std::string& space, const std::string& file) {
  return rootPath + (space == kSystemSpace ? "/system/" : "/kernel/" + space + "/") + file;
}

// The user a namespace folder's name says it belongs to (a session namespace), or anyone's.
uid_t OwnerOfSpace(const std::string& spaceName) {
  const size_t prefix = sizeof kSessionPrefix - 1;
  if (spaceName == kSystemSpace) return 0;
  if (spaceName.compare(0, prefix, kSessionPrefix) != 0) return fs::kAnyOwner;
  const char* digits = spaceName.c_str() + prefix;
  char* end = nullptr;
  errno = 0;
  unsigned long user = strtoul(digits, &end, 10);
  if (end == digits || *end != 0 || errno != 0 || *digits == '-' || user >= fs::kAnyOwner) return 0;
  return static_cast<uid_t>(user);
}

// The namespace folder below the kernel folder: a session namespace only as its user's alone,
// the others shared. Without make nothing is made or repaired.
fs::FileDescriptor OpenSpace(int kernel, const std::string& spaceName, bool make) {
  const uid_t owner = OwnerOfSpace(spaceName);
  if (owner == fs::kAnyOwner) return fs::OpenSharedFolderBelow(kernel, spaceName, make);
  fs::FileDescriptor space = fs::OpenUserFolderBelow(kernel, spaceName, owner, make);
  if (!space.Valid() && errno == EACCES && make) {
    fprintf(stderr, "lmn45 named objects: the session namespace %s is not its user's alone; refused\n",
            spaceName.c_str());
    errno = EACCES;
  }
  return space;
}

// A flock taken without blocking, tried again for at most the bound.
bool FlockWithin(int fd, int operation, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
}

// One namespace, opened with the lock that serialises its creates, sweeps and last releases
// (taken with the in-process lock held). Root's folder and root's own session namespace are
// changed by root's processes alone, under root's lock file, which nobody else can open: root
// takes it as long as it takes. The other namespaces are serialised by the kernel folder's lock
// file, which any user can open and hold: root takes it within a bound, other users as long as it
// takes. A process other than root takes no lock in root's folder: it only joins what is there.
class SpaceLock {
 public:
  // waits: whether root waits for the kernel folder's lock (within the bound) or tries it once.
  SpaceLock(const std::string& space, bool make, bool waits = true)
      : m_rootOnly(space == kSystemSpace || (IsRoot() && OwnerOfSpace(space) == 0)) {
    // Root makes the shared namespace as well, where it can: other users may not write the root
    // it makes.
    if (make && IsRoot()) fs::OpenSharedFolder("kernel/Global", true);
    if (m_rootOnly) {
      m_system = fs::OpenRootOnlyFolder(kSystemSpace, make);
      if (!m_system.Valid()) {
        Refuse(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOfErrno(errno));
        return;
      }
      if (IsRoot()) {
        m_lock = fs::OpenOrCreateFileIn(m_system.Get(), kLockName, O_RDWR, 0600);
        if (!m_lock.Valid()) {
        Refuse(ErrorOfErrno(errno));
        return;
      }
        while (flock(m_lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
      }
      if (space == kSystemSpace) {
        m_space = fs::FileDescriptor(fcntl(m_system.Get(), F_DUPFD_CLOEXEC, 0));
        return;
      }
    }
    m_kernel = fs::OpenSharedFolder("kernel", make);
    if (!m_kernel.Valid()) {
      Refuse(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorOfErrno(errno));  // no root
      return;
    }
    if (!m_rootOnly) {
      m_lock = fs::OpenOrCreateFileIn(m_kernel.Get(), kLockName, O_RDWR, 0666);
      if (!m_lock.Valid()) {
        Refuse(ErrorOfErrno(errno));
        return;
      }
      if (IsRoot()) {
        if (!FlockWithin(m_lock.Get(), LOCK_EX, waits ? kLockBound : std::chrono::milliseconds(0))) {
        Refuse(ERROR_TIMEOUT);
        return;
      }
      } else {
        while (flock(m_lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
      }
    }
    m_space = OpenSpace(m_kernel.Get(), space, make);
    if (!m_space.Valid()) Refuse(ErrorOfErrno(errno));
  }
  // Whether the namespace is open (and its lock held, where this process takes one).
  bool Held() const { return m_space.Valid(); }
  // Why not.
  DWORD Error() const { return m_error; }
  int Space() const { return m_space.Get(); }
  // Whether only root's processes change the namespace, all under this lock.
  bool RootOnly() const { return m_rootOnly; }
  // Whether this process may remove what nobody holds there.
  bool MayReclaim() const { return !m_rootOnly || IsRoot(); }
  // The kernel folder, for a sweep of its namespaces; -1 for root's folder.
  int Kernel() const { return m_kernel.Get(); }

 private:
  void Refuse(DWORD error) {
    m_error = error;
    m_space = fs::FileDescriptor();
  }
  bool m_rootOnly;
  fs::FileDescriptor m_system;
  fs::FileDescriptor m_kernel;
  fs::FileDescriptor m_lock;  // closing it drops the lock
  fs::FileDescriptor m_space;
  DWORD m_error = ERROR_SUCCESS;
};

size_t FileSizeFor(size_t blockSize) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (kHeaderSize + blockSize + page - 1) / page * page;
}

// The clean-ups of the types that have something outside their files.
std::atomic<NamedObjectCleanUp>& CleanUpSlot(uint32_t type) {
  static std::atomic<NamedObjectCleanUp> slots[8];
  return slots[type % std::size(slots)];
}

bool IsSyncType(uint32_t type) {
  return type == static_cast<uint32_t>(NamedObjectType::Event) ||
         type == static_cast<uint32_t>(NamedObjectType::Semaphore) ||
         type == static_cast<uint32_t>(NamedObjectType::Mutex);
}

// Whether this process knows all that goes with an object of the type (type 0: a file whose
// maker ended before it wrote the type, with nothing outside it yet).
bool Reclaimable(uint32_t type, NamedObjectCleanUp* cleanUp) {
  *cleanUp = nullptr;
  if (type == 0 || IsSyncType(type)) return true;
  if (type >= 8) return false;
  *cleanUp = CleanUpSlot(type).load();
  return *cleanUp != nullptr;
}

void RunCleanUp(uint32_t type, const std::string& key) {
  NamedObjectCleanUp cleanUp = nullptr;
  if (Reclaimable(type, &cleanUp) && cleanUp) cleanUp(key);
}

// The type a file's header names (read with pread: a cut file reads short, never faults).
uint32_t TypeOfFile(int fd) {
  FileHeader header{};
  return pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) ? header.type : 0;
}

// Removes the object file name of the namespace folder, and what goes with it, when nobody
// holds it. Files that are no object's (links, other kinds) are left alone.
void ReclaimIfUnheld(int space, const char* name, const std::string& key) {
  fs::FileDescriptor file = fs::OpenFileIn(space, name, O_RDONLY, fs::kAnyOwner);
  if (!file.Valid() || flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return;
  NamedObjectCleanUp cleanUp = nullptr;
  if (!Reclaimable(TypeOfFile(file.Get()), &cleanUp)) return;
  if (fs::RemoveIfSame(space, name, file.Get()) && cleanUp) cleanUp(key);
}

// The names of a folder's entries but those starting with a dot.
std::vector<std::string> EntriesOf(int folder) {
  std::vector<std::string> names;
  int listed = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!listing) {
    if (listed >= 0) close(listed);
    return names;
  }
  rewinddir(listing);
  while (dirent* entry = readdir(listing))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

std::shared_ptr<NamedObject> FindInProcess(Registry& registry, const std::string& key) {
  auto it = registry.objects.find(key);
  return it == registry.objects.end() ? nullptr : it->second.second.lock();
}

// The namespaces of a lock swept of the objects whose holders have all ended (also by a crash)
// and that nobody opened again since; those this process holds are passed over. Root, under its
// own lock, sweeps its folder and its session namespace, then the others when it can have their
// lock within the bound; other users the namespaces of the kernel folder's lock. Called with the
// registry lock held.
void SweepUnheld(Registry& registry, const SpaceLock& lock, const std::string& rootPath) {
  if (!lock.MayReclaim()) return;
  auto sweep = [&](int space, const std::string& spaceName) {
    for (const std::string& name : EntriesOf(space)) {
      std::string key = KeyOf(rootPath, spaceName, name);
      if (!FindInProcess(registry, key)) ReclaimIfUnheld(space, name.c_str(), key);
    }
  };
  // The namespaces of the kernel folder that the lock of the kind serialises.
  auto sweepKernel = [&](int kernel, bool rootOnly) {
    for (const std::string& spaceName : EntriesOf(kernel)) {
      if ((IsRoot() && OwnerOfSpace(spaceName) == 0) != rootOnly) continue;
      fs::FileDescriptor space = OpenSpace(kernel, spaceName, false);
      if (space.Valid()) sweep(space.Get(), spaceName);
    }
  };
  if (!lock.RootOnly()) {
    sweepKernel(lock.Kernel(), false);
    return;
  }
  fs::FileDescriptor system = fs::OpenRootOnlyFolder(kSystemSpace, false);
  if (system.Valid()) sweep(system.Get(), kSystemSpace);
  fs::FileDescriptor kernel = fs::OpenSharedFolder("kernel", false);
  if (kernel.Valid()) sweepKernel(kernel.Get(), true);
  SpaceLock shared("Global", false, false);  // swept another time when another user holds it
  if (shared.Held()) sweepKernel(shared.Kernel(), false);
}

std::shared_ptr<NamedObject> Register(Registry& registry, std::shared_ptr<NamedObject> object) {
  registry.objects[object->Key()] = {object.get(), object};
  return object;
}

// Maps a file that other processes hold (this process holds its shared lock) and checks its
// type; the view is guarded before it is first read. Only a file of the size its maker gives it
// (the header, a block of at most kMaxBlockSize, to the page) is mapped: another user may have
// made or cut it, and the object's block is read through its first copy.
std::shared_ptr<NamedObject> MapHeld(fs::FileDescriptor file, const std::string& spaceName, const Place& place,
                                     const std::string& key, NamedObjectType type, DWORD* error) {
  struct stat info;
  FileHeader read{};
  if (fstat(file.Get(), &info) != 0 ||
      pread(file.Get(), &read, sizeof read, 0) != static_cast<ssize_t>(sizeof read) ||
      read.blockSize > kMaxBlockSize || static_cast<uint64_t>(info.st_size) != FileSizeFor(read.blockSize)) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
  if (view == MAP_FAILED) {
    *error = ErrorOfErrno(errno);
    return nullptr;
  }
  auto guard = std::make_unique<StandingView>(view, size);
  auto* header = static_cast<FileHeader*>(view);
  if (!guard->Registered() || __atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) != kMagic ||
      header->type != static_cast<uint32_t>(type) || header->blockSize != read.blockSize || guard->Faulted()) {
    *error = guard->Registered() ? ERROR_INVALID_HANDLE : ERROR_NOT_ENOUGH_MEMORY;  // another type's, or cut
    guard.reset();
    munmap(view, size);
    return nullptr;
  }
  return std::make_shared<NamedObject>(spaceName, place.file, key, file.Release(), view, size, type, info.st_uid,
                                       std::move(guard));
}

enum class Found { Joined, Missing, Failed };

// Joins the object under the name in the namespace, when processes hold it. What nobody holds is
// reclaimed (Missing). In a namespace that only root changes, under its lock, a file that someone
// holds exclusively is a squatter's (the name is taken from it: Missing); elsewhere its shared
// lock is waited for within a bound (waits), or tried once, and the join fails without it. In
// root's folder a process other than root, which holds no lock there, looks again when the name
// changed under it.
Found JoinByName(const SpaceLock& lock, const std::string& spaceName, const Place& place, const std::string& key,
                 NamedObjectType type, std::shared_ptr<NamedObject>* joined, DWORD* error, bool waits = true) {
  const bool rootChanges = lock.RootOnly() && IsRoot();
  const uid_t owner = spaceName == kSystemSpace ? 0 : place.owner;
  for (int round = 0; round < 8; ++round) {
    fs::FileDescriptor file = fs::OpenFileIn(lock.Space(), place.file.c_str(), O_RDWR, owner);
    if (!file.Valid()) {
      if (errno == ENOENT) return Found::Missing;
      *error = ErrorOfErrno(errno);
      return Found::Failed;
    }
    if (lock.MayReclaim() && flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: left over from holders that all ended. It goes, with what goes with it,
      // unless it is another user's that this process may not remove.
      file = fs::FileDescriptor();
      ReclaimIfUnheld(lock.Space(), place.file.c_str(), key);
      struct stat left {};
      if (fstatat(lock.Space(), place.file.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0) {
        *error = ERROR_ACCESS_DENIED;
        return Found::Failed;
      }
      return Found::Missing;
    }
    const bool shared = rootChanges ? flock(file.Get(), LOCK_SH | LOCK_NB) == 0
                                    : FlockWithin(file.Get(), LOCK_SH, waits ? kLockBound : std::chrono::milliseconds(0));
    if (!shared && rootChanges) {
      fprintf(stderr, "lmn45 named objects: %s/%s is held by no holder of it; made afresh\n", spaceName.c_str(),
              place.file.c_str());
      const uint32_t fileType = TypeOfFile(file.Get());
      if (fs::RemoveIfSame(lock.Space(), place.file.c_str(), file.Get())) RunCleanUp(fileType, key);
      return Found::Missing;
    }
    if (!shared) {
      *error = IsRoot() ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED;
      return Found::Failed;
    }
    if (!lock.RootOnly() || rootChanges) {
      *joined = MapHeld(std::move(file), spaceName, place, key, type, error);
      return *joined ? Found::Joined : Found::Failed;
    }
    // Held now: root removes it no more; still the one under the name, and whole?
    struct stat open {}, named {};
    if (fstat(file.Get(), &open) == 0 && fstatat(lock.Space(), place.file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        open.st_ino == named.st_ino && open.st_dev == named.st_dev && static_cast<size_t>(open.st_size) >= kHeaderSize) {
      *joined = MapHeld(std::move(file), spaceName, place, key, type, error);
      return *joined ? Found::Joined : Found::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // made or removed just now
  }
  return Found::Missing;
}

// A fresh object in the file just made (0600, so that nobody else can open it yet): sized,
// typed, initialised, published, then opened to those the mode names.
std::shared_ptr<NamedObject> StartFresh(fs::FileDescriptor file, const SpaceLock& lock, const std::string& spaceName,
                                        const Place& place, const std::string& key, NamedObjectType type,
                                        size_t blockSize, mode_t mode, const InitHook& init, DWORD* error) {
  auto fail = [&](DWORD code) -> std::shared_ptr<NamedObject> {
    *error = code;
    fs::RemoveIfSame(lock.Space(), place.file.c_str(), file.Get());
    return nullptr;
  };
  // Nobody but its maker can open the file yet, nor hold it.
  if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return fail(ERROR_ACCESS_DENIED);
  if (blockSize > kMaxBlockSize) return fail(ERROR_INVALID_PARAMETER);
  size_t size = FileSizeFor(blockSize);
  if (ftruncate(file.Get(), static_cast<off_t>(size)) != 0) return fail(ErrorOfErrno(errno));
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
  if (view == MAP_FAILED) return fail(ErrorOfErrno(errno));
  auto guard = std::make_unique<StandingView>(view, size);
  if (!guard->Registered()) {
    munmap(view, size);
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  auto* header = static_cast<FileHeader*>(view);
  // The type first, so that whoever removes the file after a crash inside init knows what to
  // clean up.
  header->type = static_cast<uint32_t>(type);
  header->blockSize = blockSize;
  void* block = static_cast<char*>(view) + kHeaderSize;
  DWORD refused = ERROR_GEN_FAILURE;
  if ((init && !init(block, key, &refused)) || guard->Faulted()) {
    guard.reset();
    munmap(view, size);
    return fail(refused);
  }
  __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
  // From exclusive to shared (which lets go for a moment) while nobody else can open the file;
  // only then may others open it.
  flock(file.Get(), LOCK_SH);
  if ((mode & 07777) != 0600 && fchmod(file.Get(), mode) != 0) {
    const DWORD code = ErrorOfErrno(errno);
    guard.reset();
    munmap(view, size);
    return fail(code);
  }
  return std::make_shared<NamedObject>(spaceName, place.file, key, file.Release(), view, size, type, geteuid(),
                                       std::move(guard));
}

}  // namespace

NamedObject::NamedObject(std::string space, std::string file, std::string key, int fd, void* fileView,
                         size_t fileSize, NamedObjectType type, uid_t owner, std::unique_ptr<StandingView> guard)
    : m_space(std::move(space)),
      m_file(std::move(file)),
      m_key(std::move(key)),
      m_fd(fd),
      m_fileView(fileView),
      m_fileSize(fileSize),
      m_type(type),
      m_owner(owner),
      m_guard(std::move(guard)) {
  struct stat status {};
  if (fstat(m_fd, &status) == 0) {
    m_device = status.st_dev;
    m_inode = status.st_ino;
  }
  // Read under the view's guard: a cut leaves zeros here, and the object damaged.
  const auto* block = static_cast<const unsigned char*>(Block());
  m_first.assign(block, block + (m_fileSize - kHeaderSize));
  m_saved = m_first;
}

NamedObject::~NamedObject() {
  Registry& registry = Objects();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.objects.find(m_key);
  if (it != registry.objects.end() && it->second.first == this) registry.objects.erase(it);
  m_guard.reset();
  munmap(m_fileView, m_fileSize);
  // The last holder anywhere removes the object: no other process keeps a shared lock.
  SpaceLock lock(m_space, false);
  if (lock.Held() && lock.MayReclaim() && flock(m_fd, LOCK_EX | LOCK_NB) == 0 &&
      fs::RemoveIfSame(lock.Space(), m_file.c_str(), m_fd))
    RunCleanUp(static_cast<uint32_t>(m_type), m_key);
  close(m_fd);
}

void* NamedObject::Block() const { return static_cast<char*>(m_fileView) + kHeaderSize; }

void NamedObject::Save(size_t offset, size_t bytes) {
  unsigned char now[256];
  if (offset >= m_saved.size()) return;
  bytes = std::min({bytes, sizeof now, m_saved.size() - offset});
  memcpy(now, static_cast<const unsigned char*>(Block()) + offset, bytes);
  std::lock_guard<std::mutex> guard(m_savedLock);
  if (!Damaged()) memcpy(m_saved.data() + offset, now, bytes);
}

bool NamedObject::Restore(void (*fix)(void* block)) {
  if (!Damaged()) return true;
  m_guard->ClearFault();
  struct stat status {};
  if (fstat(m_fd, &status) != 0) return false;
  if (static_cast<size_t>(status.st_size) < m_fileSize && ftruncate(m_fd, static_cast<off_t>(m_fileSize)) != 0)
    return false;
  if (mmap(m_fileView, m_fileSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, 0) != m_fileView) {
    // The zero pages are gone too: the view stays damaged.
    mmap(m_fileView, m_fileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    return false;
  }
  // The first process back writes what it first saw; the others find it whole.
  auto* header = static_cast<FileHeader*>(m_fileView);
  uint32_t lost = 0;
  if (__atomic_compare_exchange_n(&header->magic, &lost, kRestoring, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    header->type = static_cast<uint32_t>(m_type);
    header->blockSize = m_saved.size();
    std::lock_guard<std::mutex> guard(m_savedLock);
    memcpy(Block(), m_saved.data(), m_saved.size());
    if (fix) fix(Block());
    __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
  }
  return !Damaged();
}

void SetNamedObjectCleanUp(NamedObjectType type, NamedObjectCleanUp cleanUp) {
  CleanUpSlot(static_cast<uint32_t>(type)).store(cleanUp);
}

namespace {

// Creates (create true) or opens the named object; see CreateNamedObject and OpenNamedObject.
std::shared_ptr<NamedObject> HoldNamedObject(LPCWSTR name, NamedObjectType type, bool create, size_t blockSize,
                                             const InitHook& init, bool* existed, DWORD* error,
                                             const SECURITY_ATTRIBUTES* attributes) {
  Place place;
  if (!PlaceOfName(name, &place, error)) return nullptr;
  Registry& registry = Objects();
  std::shared_ptr<NamedObject> held;  // released after the registry lock (it may be the last)
  std::lock_guard<std::mutex> guard(registry.lock);
  // An object this process holds needs no namespace's lock: while it is held here, nobody else
  // can remove it.
  std::string rootPath = RootPath();
  for (const std::string& spaceName : place.lookIn) {
    if (rootPath.empty() || !(held = FindInProcess(registry, KeyOf(rootPath, spaceName, place.file)))) continue;
    if (held->Type() != type) {
      *error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    *existed = true;
    return held;
  }
  // Joined where a process holds it, in the order of the namespaces; then made where it is made.
  DWORD failed = ERROR_FILE_NOT_FOUND;  // why no namespace answered
  for (const std::string& spaceName : place.lookIn) {
    // An open makes no namespace: a missing one holds nothing. Root makes its own object
    // rather than wait for what another user holds.
    const bool rootMakesElsewhere = create && IsRoot() && spaceName != place.freshIn;
    SpaceLock lock(spaceName, false, !rootMakesElsewhere);
    if (rootPath.empty()) rootPath = RootPath();
    if (!lock.Held() || rootPath.empty()) {
      const DWORD why = rootPath.empty() ? ERROR_PATH_NOT_FOUND : lock.Error();
      if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) failed = why;
      if (rootPath.empty() && !create) {
        *error = why;
        return nullptr;
      }
      continue;
    }
    std::shared_ptr<NamedObject> object;
    DWORD joinError = ERROR_SUCCESS;
    Found found = JoinByName(lock, spaceName, place, KeyOf(rootPath, spaceName, place.file), type, &object, &joinError,
                             !rootMakesElsewhere);
    if (found == Found::Joined) {
      *existed = true;
      return Register(registry, std::move(object));
    }
    if (found == Found::Failed && !rootMakesElsewhere) {
      *error = joinError;
      return nullptr;
    }
    // A name that is not held here: before it is made afresh (or found missing), the namespace
    // is swept of the objects whose holders all ended. Opens of held objects, which a read
    // makes several of, pass the sweep by.
    if (found == Found::Missing) SweepUnheld(registry, lock, rootPath);
  }
  if (!create) {
    *error = failed;
    return nullptr;
  }
  SpaceLock lock(place.freshIn, true);
  if (rootPath.empty()) rootPath = RootPath();  // a root made just now by the lock
  if (!lock.Held() || rootPath.empty()) {
    *error = rootPath.empty() ? ERROR_PATH_NOT_FOUND : lock.Error();
    return nullptr;
  }
  const std::string key = KeyOf(rootPath, place.freshIn, place.file);
  std::shared_ptr<NamedObject> object;
  switch (JoinByName(lock, place.freshIn, place, key, type, &object, error)) {
    case Found::Joined:  // made by another process since it was looked for
      *existed = true;
      return Register(registry, std::move(object));
    case Found::Failed: return nullptr;
    case Found::Missing: break;
  }
  const mode_t mode = security::OpensToEveryLocalUser(attributes) ? 0666 : 0600;
  fs::FileDescriptor file = fs::CreateFileIn(lock.Space(), place.file.c_str(), O_RDWR, 0600);
  if (!file.Valid()) {
    *error = errno == EEXIST ? ERROR_ACCESS_DENIED : ErrorOfErrno(errno);
    return nullptr;
  }
  object = StartFresh(std::move(file), lock, place.freshIn, place, key, type, blockSize, mode, init, error);
  if (!object) return nullptr;
  *existed = false;
  return Register(registry, std::move(object));
}

}  // namespace

std::shared_ptr<NamedObject> CreateNamedObject(LPCWSTR name, NamedObjectType type, size_t blockSize,
                                               const InitHook& init, bool* existed, DWORD* error,
                                               const SECURITY_ATTRIBUTES* attributes) {
  return HoldNamedObject(name, type, true, blockSize, init, existed, error, attributes);
}

std::shared_ptr<NamedObject> OpenNamedObject(LPCWSTR name, NamedObjectType type, DWORD* error) {
  bool existed = false;
  return HoldNamedObject(name, type, false, 0, nullptr, &existed, error, nullptr);
}

SessionOfUser::SessionOfUser(uid_t user) : m_had(t_hasSessionUser), m_user(t_sessionUser) {
  t_hasSessionUser = true;
  t_sessionUser = user;
}

SessionOfUser::~SessionOfUser() {
  t_hasSessionUser = m_had;
  t_sessionUser = m_user;
}

std::string SystemNameOf(const std::string& key) {
  char name[32];
  snprintf(name, sizeof name, "/lmn45-%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  return name;
}

}  // namespace lmn45::platform
