#include "platform/sync/NamedObject.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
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
constexpr size_t kHeaderSize = 64;       // keeps the block aligned for locks and atomics
constexpr size_t kMaxNameLength = MAX_PATH;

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

// Where a name lives: its namespace folder below the root's kernel folder and its file name;
// a session namespace is its user's alone, and so is every object file in it.
struct Place {
  std::string space;
  std::string file;
  uid_t owner = fs::kAnyOwner;  // of the namespace and its files; anyone's for Global
  bool systemName = false;      // one of the system's fixed Global names
};

bool PlaceOfName(LPCWSTR name, Place* place, DWORD* error) {
  std::wstring text(name);
  if (text.size() > kMaxNameLength) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (StartsWithNoCase(text, L"Global\\")) {
    place->space = "Global";
    text.erase(0, 7);
    place->systemName = IsSystemObjectName(text);
  } else {
    // Session namespace: one per user here.
    place->owner = SessionUser();
    place->space = kSessionPrefix + std::to_string(place->owner);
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

// The kernel folder's path with the root's links resolved, the same in every process: the start
// of every key. Empty without a root.
std::string KernelPath() {
  char resolved[PATH_MAX];
  if (realpath(fs::Root().c_str(), resolved) == nullptr) return std::string();
  return std::string(resolved) + "/kernel";
}

// The root-wide lock over creates, opens, sweeps and last releases (with the in-process lock
// held), and the root's kernel folder, which holds the lock file and the namespaces.
class NamespaceLock {
 public:
  NamespaceLock() : m_kernel(fs::OpenSharedFolder("kernel")) {
    if (!m_kernel.Valid()) {
      m_error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorOfErrno(errno);  // no root
      return;
    }
    m_lock = fs::OpenOrCreateFileIn(m_kernel.Get(), ".lock", O_RDWR, 0666);
    if (!m_lock.Valid()) {
      m_error = ErrorOfErrno(errno);
      return;
    }
    while (flock(m_lock.Get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  bool Held() const { return m_lock.Valid(); }
  // Why it is not held.
  DWORD Error() const { return m_error; }
  int Kernel() const { return m_kernel.Get(); }
 private:
  fs::FileDescriptor m_kernel;
  fs::FileDescriptor m_lock;  // closing it drops the lock
  DWORD m_error = ERROR_SUCCESS;
};

// The user a namespace folder's name says it belongs to (a session namespace), or anyone's.
uid_t OwnerOfSpace(const std::string& spaceName) {
  const size_t prefix = sizeof kSessionPrefix - 1;
  if (spaceName.compare(0, prefix, kSessionPrefix) != 0) return fs::kAnyOwner;
  const char* digits = spaceName.c_str() + prefix;
  char* end = nullptr;
  errno = 0;
  unsigned long user = strtoul(digits, &end, 10);
  if (end == digits || *end != 0 || errno != 0 || *digits == '-' || user >= fs::kAnyOwner) return 0;
  return static_cast<uid_t>(user);
}

// The namespace folder: a session namespace only as its user's alone, the others shared.
// Without make nothing is made or repaired.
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

// Removes the object file name of the namespace folder, and what goes with it, when nobody
// holds it. Files that are no object's (links, other kinds) are left alone.
void ReclaimIfUnheld(int space, const char* name, const std::string& key) {
  fs::FileDescriptor file = fs::OpenFileIn(space, name, O_RDONLY, fs::kAnyOwner);
  if (!file.Valid() || flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return;
  FileHeader header{};
  uint32_t type = pread(file.Get(), &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) ? header.type : 0;
  NamedObjectCleanUp cleanUp = nullptr;
  if (!Reclaimable(type, &cleanUp)) return;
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

// Every namespace of the root, swept of the objects whose holders have all ended (also by a
// crash) and that nobody opened again since; those this process holds are passed over. Called
// with the registry lock and the namespace lock held.
void SweepUnheld(Registry& registry, const NamespaceLock& lock, const std::string& kernelPath) {
  for (const std::string& spaceName : EntriesOf(lock.Kernel())) {
    fs::FileDescriptor space = OpenSpace(lock.Kernel(), spaceName, false);
    if (!space.Valid()) continue;
    for (const std::string& name : EntriesOf(space.Get())) {
      std::string key = kernelPath + "/" + spaceName + "/" + name;
      if (!FindInProcess(registry, key)) ReclaimIfUnheld(space.Get(), name.c_str(), key);
    }
  }
}

// Whether the open file is an object under one of the system's fixed names that a user other
// than root made, found by a root process.
bool MadeFirstByAnotherUser(int file, const Place& place) {
  struct stat status {};
  return place.systemName && geteuid() == 0 && fstat(file, &status) == 0 && status.st_uid != 0;
}

std::shared_ptr<NamedObject> Register(Registry& registry, std::shared_ptr<NamedObject> object) {
  registry.objects[object->Key()] = {object.get(), object};
  return object;
}

// Join a file that other processes hold: map it and check its type.
std::shared_ptr<NamedObject> JoinHeld(fs::FileDescriptor file, const Place& place, const std::string& key,
                                      NamedObjectType type, DWORD* error) {
  struct stat info;
  if (fstat(file.Get(), &info) != 0 || static_cast<size_t>(info.st_size) < kHeaderSize) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
  if (view == MAP_FAILED) {
    *error = ErrorOfErrno(errno);
    return nullptr;
  }
  auto* header = static_cast<FileHeader*>(view);
  if (__atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) != kMagic || header->type != static_cast<uint32_t>(type)) {
    munmap(view, size);
    *error = ERROR_INVALID_HANDLE;  // the name belongs to an object of another type
    return nullptr;
  }
  while (flock(file.Get(), LOCK_SH) != 0 && errno == EINTR) {
  }
  return std::make_shared<NamedObject>(place.space, place.file, key, file.Release(), view, size, type, info.st_uid);
}

// A fresh object in the file just made: sized, typed, initialised, then published.
std::shared_ptr<NamedObject> StartFresh(fs::FileDescriptor file, int space, const Place& place, const std::string& key,
                                        NamedObjectType type, size_t blockSize, const InitHook& init, DWORD* error) {
  auto fail = [&](DWORD code) -> std::shared_ptr<NamedObject> {
    *error = code;
    fs::RemoveIfSame(space, place.file.c_str(), file.Get());
    return nullptr;
  };
  // Nobody but its maker may hold a file made a moment ago under the namespace lock.
  if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return fail(ERROR_ACCESS_DENIED);
  size_t size = FileSizeFor(blockSize);
  if (ftruncate(file.Get(), static_cast<off_t>(size)) != 0) return fail(ErrorOfErrno(errno));
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
  if (view == MAP_FAILED) return fail(ErrorOfErrno(errno));
  auto* header = static_cast<FileHeader*>(view);
  // The type first, so that whoever removes the file after a crash inside init knows what to
  // clean up.
  header->type = static_cast<uint32_t>(type);
  header->blockSize = blockSize;
  void* block = static_cast<char*>(view) + kHeaderSize;
  DWORD refused = ERROR_GEN_FAILURE;
  if (init && !init(block, key, &refused)) {
    munmap(view, size);
    return fail(refused);
  }
  __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
  flock(file.Get(), LOCK_SH);  // from exclusive to shared; the namespace lock keeps others out meanwhile
  return std::make_shared<NamedObject>(place.space, place.file, key, file.Release(), view, size, type, geteuid());
}

}  // namespace

NamedObject::NamedObject(std::string space, std::string file, std::string key, int fd, void* fileView,
                         size_t fileSize, NamedObjectType type, uid_t owner)
    : m_space(std::move(space)),
      m_file(std::move(file)),
      m_key(std::move(key)),
      m_fd(fd),
      m_fileView(fileView),
      m_fileSize(fileSize),
      m_type(type),
      m_owner(owner) {}

NamedObject::~NamedObject() {
  Registry& registry = Objects();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.objects.find(m_key);
  if (it != registry.objects.end() && it->second.first == this) registry.objects.erase(it);
  NamespaceLock lock;
  munmap(m_fileView, m_fileSize);
  // The last holder anywhere removes the object: no other process keeps a shared lock.
  if (lock.Held() && flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    fs::FileDescriptor space = OpenSpace(lock.Kernel(), m_space, false);
    if (space.Valid() && fs::RemoveIfSame(space.Get(), m_file.c_str(), m_fd))
      RunCleanUp(static_cast<uint32_t>(m_type), m_key);
  }
  close(m_fd);
}

void* NamedObject::Block() const { return static_cast<char*>(m_fileView) + kHeaderSize; }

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
  // An object this process holds needs no root-wide lock: while it is held here, nobody else
  // can remove it.
  std::string kernelPath = KernelPath();
  std::string key = kernelPath + "/" + place.space + "/" + place.file;
  if (!kernelPath.empty() && (held = FindInProcess(registry, key))) {
    if (held->Type() != type) {
      *error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    *existed = true;
    return held;
  }
  NamespaceLock lock;
  if (lock.Held() && kernelPath.empty()) {
    // A root made just now by the lock.
    kernelPath = KernelPath();
    key = kernelPath + "/" + place.space + "/" + place.file;
  }
  if (!lock.Held() || kernelPath.empty()) {
    *error = lock.Held() ? ERROR_PATH_NOT_FOUND : lock.Error();
    return nullptr;
  }
  // An open makes no namespace: a missing one holds nothing.
  fs::FileDescriptor space = OpenSpace(lock.Kernel(), place.space, create);
  if (!space.Valid()) {
    *error = ErrorOfErrno(errno);
    return nullptr;
  }
  fs::FileDescriptor file = fs::OpenFileIn(space.Get(), place.file.c_str(), O_RDWR, place.owner);
  if (file.Valid() && MadeFirstByAnotherUser(file.Get(), place)) {
    // Not used: the name is taken from its maker, and made afresh by a create.
    fprintf(stderr, "lmn45 named objects: %s/%s was made by another user than the system; not used\n",
            place.space.c_str(), place.file.c_str());
    fs::RemoveIfSame(space.Get(), place.file.c_str(), file.Get());
    file = fs::FileDescriptor();
    errno = ENOENT;
  }
  int missing = file.Valid() ? 0 : errno;  // why the name did not open
  if (file.Valid() && flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    // Other processes hold it.
    auto object = JoinHeld(std::move(file), place, key, type, error);
    if (!object) return nullptr;
    *existed = true;
    return Register(registry, std::move(object));
  }
  // A name that is not held here or elsewhere: before it is made afresh (or found missing),
  // the root is swept of the objects whose holders all ended. Opens of held objects, which a
  // read makes several of, pass the sweep by.
  SweepUnheld(registry, lock, kernelPath);
  if (file.Valid()) {
    // Nobody holds it: left over from holders that all ended. It goes, with what goes with it,
    // unless it is another user's that this process may not remove.
    file = fs::FileDescriptor();
    ReclaimIfUnheld(space.Get(), place.file.c_str(), key);
    file = fs::OpenFileIn(space.Get(), place.file.c_str(), O_RDWR, place.owner);
    if (file.Valid()) {
      *error = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    missing = errno;
  }
  if (missing != ENOENT || !create) {
    *error = ErrorOfErrno(missing);
    return nullptr;
  }
  mode_t mode = security::OpensToEveryLocalUser(attributes) ? 0666 : 0600;
  file = fs::CreateFileIn(space.Get(), place.file.c_str(), O_RDWR, mode);
  if (!file.Valid()) {
    *error = errno == EEXIST ? ERROR_ACCESS_DENIED : ErrorOfErrno(errno);
    return nullptr;
  }
  auto object = StartFresh(std::move(file), space.Get(), place, key, type, blockSize, init, error);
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
