#include "platform/sync/NamedObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/base/WinError.h"
#include "platform/fs/Root.h"
#include "platform/security/NamedObjectSecurity.h"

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

bool MakeOpenFolder(const std::string& path) {
  if (mkdir(path.c_str(), 01777) != 0 && errno != EEXIST) return false;
  chmod(path.c_str(), 01777);  // umask-free: every local user may create objects here
  return true;
}

// The object's folder and file name, or an error.
bool PathOfName(LPCWSTR name, std::string* folder, std::string* file, DWORD* error) {
  std::wstring text(name);
  if (text.size() > kMaxNameLength) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  // The root is read on every call; its real path makes the keys the same in every process.
  std::error_code ignored;
  std::string root = fs::Root();
  std::filesystem::create_directories(root, ignored);
  char resolved[PATH_MAX];
  if (realpath(root.c_str(), resolved) == nullptr) {
    *error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::string space;
  if (StartsWithNoCase(text, L"Global\\")) {
    space = "Global";
    text.erase(0, 7);
  } else {
    // Session namespace: one per user here.
    space = "Session-" + std::to_string(getuid());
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
  std::string kernel = std::string(resolved) + "/kernel";
  *folder = kernel + "/" + space;
  *file = *folder + "/" + escaped;
  if (!MakeOpenFolder(kernel) || !MakeOpenFolder(*folder)) {
    *error = ErrorOfErrno(errno);
    return false;
  }
  return true;
}

// The root-wide lock over creates, opens and last releases (with the in-process lock held).
class NamespaceLock {
 public:
  explicit NamespaceLock(const std::string& folder) {
    std::string path = folder.substr(0, folder.rfind('/')) + "/.lock";
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
      fchmod(m_fd, 0666);
      while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~NamespaceLock() {
    if (m_fd >= 0) close(m_fd);  // drops the lock
  }
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

size_t FileSizeFor(size_t blockSize) {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (kHeaderSize + blockSize + page - 1) / page * page;
}

std::shared_ptr<NamedObject> FindInProcess(Registry& registry, const std::string& key) {
  auto it = registry.objects.find(key);
  return it == registry.objects.end() ? nullptr : it->second.second.lock();
}

std::shared_ptr<NamedObject> Register(Registry& registry, std::shared_ptr<NamedObject> object) {
  registry.objects[object->Key()] = {object.get(), object};
  return object;
}

// Join a file that other processes hold: map it and check its type.
std::shared_ptr<NamedObject> JoinHeld(int fd, const std::string& key, NamedObjectType type,
                                      NamedObject::GoneHook gone, DWORD* error) {
  struct stat info;
  if (fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < kHeaderSize) {
    close(fd);
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* file = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (file == MAP_FAILED) {
    *error = ErrorOfErrno(errno);
    close(fd);
    return nullptr;
  }
  auto* header = static_cast<FileHeader*>(file);
  if (header->magic != kMagic || header->type != static_cast<uint32_t>(type)) {
    munmap(file, size);
    close(fd);
    *error = ERROR_INVALID_HANDLE;  // the name belongs to an object of another type
    return nullptr;
  }
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return std::make_shared<NamedObject>(key, fd, file, size, type, std::move(gone));
}

}  // namespace

NamedObject::NamedObject(std::string key, int fd, void* file, size_t fileSize, NamedObjectType type,
                         GoneHook gone)
    : m_key(std::move(key)), m_fd(fd), m_file(file), m_fileSize(fileSize), m_type(type), m_gone(std::move(gone)) {}

NamedObject::~NamedObject() {
  Registry& registry = Objects();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.objects.find(m_key);
  if (it != registry.objects.end() && it->second.first == this) registry.objects.erase(it);
  NamespaceLock space(m_key.substr(0, m_key.rfind('/')));
  munmap(m_file, m_fileSize);
  // The last holder anywhere removes the object: no other process keeps a shared lock.
  if (space.Held() && flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    unlink(m_key.c_str());
    if (m_gone) m_gone(m_key);
  }
  close(m_fd);
}

void* NamedObject::Block() const { return static_cast<char*>(m_file) + kHeaderSize; }

namespace {

using InitHook = std::function<bool(void* block, const std::string& key, DWORD* error)>;

// Creates (create true) or opens the named object; see CreateNamedObject and OpenNamedObject.
std::shared_ptr<NamedObject> HoldNamedObject(LPCWSTR name, NamedObjectType type, bool create,
                                             size_t blockSize, const InitHook& init,
                                             NamedObject::GoneHook gone, bool* existed, DWORD* error,
                                             const SECURITY_ATTRIBUTES* attributes) {
  std::string folder, key;
  if (!PathOfName(name, &folder, &key, error)) return nullptr;
  Registry& registry = Objects();
  std::shared_ptr<NamedObject> held;  // released after the registry lock (it may be the last)
  std::lock_guard<std::mutex> guard(registry.lock);
  if ((held = FindInProcess(registry, key))) {
    if (held->Type() != type) {
      *error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    *existed = true;
    return held;
  }
  NamespaceLock space(folder);
  if (!space.Held()) {
    *error = ErrorOfErrno(errno);
    return nullptr;
  }
  mode_t mode = security::OpensToEveryLocalUser(attributes) ? 0666 : 0600;
  int fd = open(key.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), mode);
  if (fd < 0) {
    *error = ErrorOfErrno(errno);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Other processes hold it.
    auto object = JoinHeld(fd, key, type, std::move(gone), error);
    if (!object) return nullptr;
    *existed = true;
    return Register(registry, std::move(object));
  }
  // Nobody holds the file: new, or left over from holders that all ended.
  if (!create) {
    unlink(key.c_str());
    if (gone) gone(key);
    close(fd);
    *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // Start afresh, with the access its creator gives it.
  fchmod(fd, mode);
  size_t size = FileSizeFor(blockSize);
  void* file = MAP_FAILED;
  if (ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    file = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (file == MAP_FAILED) {
    *error = ErrorOfErrno(errno);
    unlink(key.c_str());
    close(fd);
    return nullptr;
  }
  auto* header = static_cast<FileHeader*>(file);
  void* block = static_cast<char*>(file) + kHeaderSize;
  if (init && !init(block, key, error)) {
    munmap(file, size);
    unlink(key.c_str());
    close(fd);
    return nullptr;
  }
  header->type = static_cast<uint32_t>(type);
  header->blockSize = blockSize;
  __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
  flock(fd, LOCK_SH);  // from exclusive to shared; the namespace lock keeps others out meanwhile
  *existed = false;
  return Register(registry, std::make_shared<NamedObject>(key, fd, file, size, type, std::move(gone)));
}

}  // namespace

std::shared_ptr<NamedObject> CreateNamedObject(LPCWSTR name, NamedObjectType type, size_t blockSize,
                                               const InitHook& init, NamedObject::GoneHook gone,
                                               bool* existed, DWORD* error, const SECURITY_ATTRIBUTES* attributes) {
  return HoldNamedObject(name, type, true, blockSize, init, std::move(gone), existed, error, attributes);
}

std::shared_ptr<NamedObject> OpenNamedObject(LPCWSTR name, NamedObjectType type,
                                             NamedObject::GoneHook gone, DWORD* error) {
  bool existed = false;
  return HoldNamedObject(name, type, false, 0, nullptr, std::move(gone), &existed, error, nullptr);
}

std::string SystemNameOf(const std::string& key) {
  char name[32];
  snprintf(name, sizeof name, "/lmn45-%016llx", static_cast<unsigned long long>(Fnv1a(key)));
  return name;
}

}  // namespace lmn45::platform
