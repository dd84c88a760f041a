#include "platform/memory/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/fs/SharedFolder.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/NamedObject.h"

namespace lmn45::platform {
namespace {

// A named mapping's shared block; the data lives in POSIX shared memory named from its key.
struct MappingBlock {
  uint64_t size;
  uint32_t protect;
};

// The memory object under a mapping (its shared-memory file), the same for every handle of it.
struct MemoryKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const MemoryKey& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

// Views that UnmapViewOfFile took back but kept mapped: a later MapViewOfFile of the same memory,
// range and access gets one back with its pages still in place, instead of a fresh mapping whose
// every page faults again (a service that maps a client's buffer for each request pays that
// once, not per request).
//
// While this process holds the memory through a handle or a view, its kept views cost nothing
// more. When its last handle and view of a named mapping's memory go, the memory's kept views
// stay a while longer ("let go"): a later open of the name that finds the same memory (the same
// shared-memory file: the kept views keep the file, so its identity cannot pass to other memory
// meanwhile) takes them up again. They keep no name alive: the name goes with its last holder
// as before, and an open of it then fails. Memory whose name is gone (its file has no name any
// more) is unmapped at the next open, create or release of a mapping in this process, and the
// memories let go are few and small enough not to pile up.
struct KeptView {
  void* address;
  uint64_t offset;
  size_t length;
  int protection;
  uint64_t serial;  // of the view since it was mapped
};

// Of one memory object in this process: how many MappingData hold it, and its kept views.
struct HeldMemory {
  size_t holders = 0;
  std::vector<KeptView> kept;  // the oldest first
  int letGoFd = -1;            // while let go: the memory's file, to see whether it still has its name
  uint64_t letGoAt = 0;        // while let go: when (the order of letting go)
};

// Kept views of one memory object at most; the oldest goes first.
constexpr size_t kMaxKeptViews = 4;
// Bytes of address space that kept views of all memory objects take at most: a view past it is
// unmapped, so that a small address space is not used up by views nobody uses.
constexpr uint64_t kMaxKeptBytes = sizeof(void*) >= 8 ? uint64_t{1} << 34 : uint64_t{64} << 20;
// Memories let go that keep their views at most, and the bytes of those views at most: the
// oldest go first.
constexpr size_t kMaxLetGoMemories = 4;
constexpr uint64_t kMaxLetGoBytes = sizeof(void*) >= 8 ? uint64_t{256} << 20 : uint64_t{32} << 20;

struct MemoryTable {
  std::mutex lock;
  std::map<MemoryKey, HeldMemory> memories;
  uint64_t keptBytes = 0;
  uint64_t letGoCount = 0;  // memories let go, ever: their order
};

MemoryTable& Memories() {
  static auto* table = new MemoryTable;
  return *table;
}

void UnmapAll(const std::vector<KeptView>& views) {
  for (const KeptView& view : views) munmap(view.address, view.length);
}

uint64_t BytesOf(const std::vector<KeptView>& views) {
  uint64_t bytes = 0;
  for (const KeptView& view : views) bytes += view.length;
  return bytes;
}

// With the table's lock held: forgets a memory, its views and file moved to the caller's lists.
void ForgetLocked(MemoryTable& table, std::map<MemoryKey, HeldMemory>::iterator it, std::vector<KeptView>* unmapping,
                  std::vector<int>* closing) {
  table.keptBytes -= BytesOf(it->second.kept);
  unmapping->insert(unmapping->end(), it->second.kept.begin(), it->second.kept.end());
  if (it->second.letGoFd >= 0) closing->push_back(it->second.letGoFd);
  table.memories.erase(it);
}

// With the table's lock held: forgets the memories let go whose name is gone, then the oldest
// of the rest beyond the limits.
void TrimLetGoLocked(MemoryTable& table, std::vector<KeptView>* unmapping, std::vector<int>* closing) {
  size_t count = 0;
  uint64_t bytes = 0;
  for (auto it = table.memories.begin(); it != table.memories.end();) {
    auto next = std::next(it);
    if (it->second.holders == 0) {
      struct stat status {};
      if (fstat(it->second.letGoFd, &status) != 0 || status.st_nlink == 0) {
        ForgetLocked(table, it, unmapping, closing);
      } else {
        ++count;
        bytes += BytesOf(it->second.kept);
      }
    }
    it = next;
  }
  while (count > kMaxLetGoMemories || bytes > kMaxLetGoBytes) {
    auto oldest = table.memories.end();
    for (auto it = table.memories.begin(); it != table.memories.end(); ++it)
      if (it->second.holders == 0 && (oldest == table.memories.end() || it->second.letGoAt < oldest->second.letGoAt))
        oldest = it;
    if (oldest == table.memories.end()) break;
    --count;
    bytes -= BytesOf(oldest->second.kept);
    ForgetLocked(table, oldest, unmapping, closing);
  }
}

// Outside the table's lock: what a trim or a release gave up.
void GiveUp(const std::vector<KeptView>& unmapping, const std::vector<int>& closing) {
  UnmapAll(unmapping);
  for (int fd : closing) close(fd);
}

// The memory of one mapping as this process holds it.
struct MappingData {
  int fd = -1;
  uint64_t size = 0;
  bool readOnly = false;
  bool keyed = false;  // counted as a holder of key
  MemoryKey key;
  std::shared_ptr<NamedObject> named;  // keeps a named mapping in the namespace
  // Counts this as a holder of its memory object (fd open); a memory let go is held again.
  void Hold() {
    struct stat status {};
    if (fstat(fd, &status) != 0) return;
    key = MemoryKey{status.st_dev, status.st_ino};
    std::vector<KeptView> unmapping;
    std::vector<int> closing;
    {
      MemoryTable& table = Memories();
      std::lock_guard<std::mutex> guard(table.lock);
      HeldMemory& memory = table.memories[key];
      if (memory.holders++ == 0 && memory.letGoFd >= 0) {
        closing.push_back(memory.letGoFd);
        memory.letGoFd = -1;
      }
      keyed = true;
      TrimLetGoLocked(table, &unmapping, &closing);
    }
    GiveUp(unmapping, closing);
  }
  ~MappingData() {
    if (keyed) {
      std::vector<KeptView> unmapping;
      std::vector<int> closing;
      {
        MemoryTable& table = Memories();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.memories.find(key);
        if (it != table.memories.end() && --it->second.holders == 0) {
          // A named mapping's memory with views kept is let go, with its file to watch its name.
          const int watch = named && !it->second.kept.empty() ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
          if (watch >= 0) {
            it->second.letGoFd = watch;
            it->second.letGoAt = ++table.letGoCount;
          } else {
            ForgetLocked(table, it, &unmapping, &closing);
          }
        }
        TrimLetGoLocked(table, &unmapping, &closing);
      }
      GiveUp(unmapping, closing);
    }
    if (fd >= 0) close(fd);
  }
};

// A kept view of the memory with the range and protection, taken out of the kept ones (its
// serial in *serial); null when there is none.
void* TakeKeptView(const MappingData& data, uint64_t offset, size_t length, int protection, uint64_t* serial) {
  if (!data.keyed) return nullptr;
  MemoryTable& table = Memories();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.memories.find(data.key);
  if (it == table.memories.end()) return nullptr;
  std::vector<KeptView>& kept = it->second.kept;
  for (auto view = kept.begin(); view != kept.end(); ++view) {
    if (view->offset == offset && view->length == length && view->protection == protection) {
      void* address = view->address;
      *serial = view->serial;
      table.keptBytes -= view->length;
      kept.erase(view);
      return address;
    }
  }
  return nullptr;
}

// Keeps a view that was taken back, while data still holds its memory; false when it is not
// kept (the caller unmaps it).
bool KeepView(const MappingData& data, const KeptView& view) {
  if (!data.keyed) return false;
  KeptView oldest{};
  {
    MemoryTable& table = Memories();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.memories.find(data.key);
    if (it == table.memories.end() || it->second.holders == 0) return false;
    std::vector<KeptView>& kept = it->second.kept;
    const bool full = kept.size() >= kMaxKeptViews;
    if (table.keptBytes - (full ? kept.front().length : 0) + view.length > kMaxKeptBytes) return false;
    if (full) {
      oldest = kept.front();
      table.keptBytes -= oldest.length;
      kept.erase(kept.begin());
    }
    kept.push_back(view);
    table.keptBytes += view.length;
  }
  if (oldest.address) munmap(oldest.address, oldest.length);
  return true;
}

class MappingObject final : public KernelObject {
 public:
  MappingObject(std::shared_ptr<MappingData> data, DWORD access) : m_data(std::move(data)), m_access(access) {}
  std::shared_ptr<MappingData> m_data;
  DWORD m_access;
};

struct View {
  std::shared_ptr<MappingData> data;  // a view keeps its mapping alive, as on Windows
  size_t length;
  uint64_t offset;
  int protection;
  bool copy;  // copy-on-write: its pages are its own, never kept for another view
  uint64_t serial;
  bool discard = false;  // not kept when unmapped
};

// Serials of fresh views: one per mmap of a view, kept with the view while it is kept.
std::atomic<uint64_t> g_nextViewSerial{1};

struct ViewTable {
  std::mutex lock;
  std::map<uintptr_t, View> views;
};

ViewTable& Views() {
  static auto* table = new ViewTable;
  return *table;
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOMEM:
    case ENOSPC:
    case EFBIG: return ERROR_COMMITMENT_LIMIT;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    default: return ERROR_GEN_FAILURE;
  }
}

void RemoveSegment(const std::string& key) { shm_unlink(SystemNameOf(key).c_str()); }

// A named mapping's memory goes with its object, also when a sweep finds that every holder
// ended.
[[maybe_unused]] const bool g_segmentsGoWithTheirObjects =
    (SetNamedObjectCleanUp(NamedObjectType::Mapping, RemoveSegment), true);

// Fresh named mapping: a zero-filled segment of the size (one left by a crashed holder goes),
// open to every local user or to its creator's user and root, as the mapping's file. *made is
// its descriptor.
bool MakeSegment(void* block, const std::string& key, uint64_t size, DWORD protect, mode_t mode, int* made,
                 DWORD* error) {
  std::string name = SystemNameOf(key);
  shm_unlink(name.c_str());
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    *error = ErrorOfErrno(errno);
    return false;
  }
  if (fchmod(fd, mode) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    *error = ErrorOfErrno(errno);
    close(fd);
    shm_unlink(name.c_str());
    return false;
  }
  auto* mapping = static_cast<MappingBlock*>(block);
  mapping->size = size;
  mapping->protect = protect;
  *made = fd;
  return true;
}

// The segment of a named mapping that another process made: only a single-named regular file of
// the object's owner is its memory (shm_open follows no link; a second name could be another
// mapping's memory).
int OpenSegment(const NamedObject& named, uint64_t* size, DWORD* error) {
  int fd = shm_open(SystemNameOf(named.Key()).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = ErrorOfErrno(errno);
    return -1;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !fs::IsMeant(status, S_IFREG, named.Owner())) {
    *error = ERROR_ACCESS_DENIED;
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(status.st_size);  // what the memory is, whatever its object's file says
  return fd;
}

// This process's memory of a named mapping it holds: made is the segment's descriptor when this
// process made it, else -1.
std::shared_ptr<MappingData> JoinSegment(std::shared_ptr<NamedObject> named, int made, DWORD* error) {
  auto data = std::make_shared<MappingData>();
  // As this process joined it (read under the view's guard): the live block may be cut or rewritten.
  auto* block = static_cast<const MappingBlock*>(named->FirstBlock());
  data->size = block->size;
  data->fd = made >= 0 ? made : OpenSegment(*named, &data->size, error);
  if (data->fd < 0) return nullptr;
  data->readOnly = (block->protect & 0xFF) == PAGE_READONLY;
  data->named = std::move(named);
  data->Hold();
  return data;
}

HANDLE HandleOf(std::shared_ptr<MappingData> data, DWORD access) {
  if (access & GENERIC_ALL) access |= SECTION_ALL_ACCESS;
  if (access & GENERIC_WRITE) access |= SECTION_MAP_WRITE;
  if (access & GENERIC_READ) access |= SECTION_MAP_READ;
  return MakeHandle(std::make_shared<MappingObject>(std::move(data), access));
}

}  // namespace
}  // namespace lmn45::platform

using namespace lmn45::platform;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);  // only mappings backed by shared memory exist here
    return nullptr;
  }
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  DWORD page = protect & 0xFF;
  if (size == 0 || (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  if (name == nullptr || *name == 0) {
    auto data = std::make_shared<MappingData>();
    data->fd = memfd_create("lmn45-mapping", MFD_CLOEXEC);
    if (data->fd < 0 || ftruncate(data->fd, static_cast<off_t>(size)) != 0) {
      SetLastError(ErrorOfErrno(errno));
      return nullptr;
    }
    data->size = size;
    data->readOnly = page == PAGE_READONLY;
    data->Hold();
    HANDLE handle = HandleOf(std::move(data), SECTION_ALL_ACCESS);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  bool existed = false;
  int made = -1;
  auto named = CreateNamedObject(
      name, NamedObjectType::Mapping, sizeof(MappingBlock),
      [&](void* block, const std::string& key, DWORD* initError) {
        return MakeSegment(block, key, size, protect, lmn45::security::OpensToEveryLocalUser(attributes) ? 0666 : 0600,
                           &made, initError);
      },
      &existed, &error, attributes);
  auto data = named ? JoinSegment(std::move(named), made, &error) : nullptr;
  if (!data) {
    SetLastError(error);
    return nullptr;
  }
  HANDLE handle = HandleOf(std::move(data), SECTION_ALL_ACCESS);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  auto named = OpenNamedObject(name, NamedObjectType::Mapping, &error);
  auto data = named ? JoinSegment(std::move(named), -1, &error) : nullptr;
  if (!data) {
    SetLastError(error);
    return nullptr;
  }
  return HandleOf(std::move(data), desiredAccess);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap) {
  auto object = LookupHandleAs<MappingObject>(mapping);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const MappingData& data = *object->m_data;
  // FILE_MAP_COPY shares its bit with SECTION_QUERY, which FILE_MAP_ALL_ACCESS includes: a
  // copy-on-write view is asked for by FILE_MAP_COPY alone.
  bool copy = desiredAccess == FILE_MAP_COPY;
  DWORD needed = copy ? FILE_MAP_READ : desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE);
  bool write = (needed & FILE_MAP_WRITE) != 0;
  if (needed == 0 || (object->m_access & needed) != needed || (write && data.readOnly)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(fileOffsetHigh) << 32) | fileOffsetLow;
  if (offset % LMN45_ALLOCATION_GRANULARITY != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= data.size || bytesToMap > data.size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = bytesToMap ? bytesToMap : static_cast<size_t>(data.size - offset);
  int protection = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
  uint64_t serial = 0;
  void* address = copy ? nullptr : TakeKeptView(data, offset, length, protection, &serial);
  if (!address) {
    address = mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, data.fd, static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
      SetLastError(ErrorOfErrno(errno));
      return nullptr;
    }
    serial = g_nextViewSerial.fetch_add(1, std::memory_order_relaxed);
  }
  ViewTable& table = Views();
  std::lock_guard<std::mutex> guard(table.lock);
  table.views[reinterpret_cast<uintptr_t>(address)] = View{object->m_data, length, offset, protection, copy, serial};
  return address;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  View released;  // its mapping may end here: after the table lock
  {
    ViewTable& table = Views();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.views.find(reinterpret_cast<uintptr_t>(baseAddress));
    if (it == table.views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    released = std::move(it->second);
    table.views.erase(it);
  }
  void* address = const_cast<void*>(baseAddress);
  if (released.copy || released.discard ||
      !KeepView(*released.data,
                KeptView{address, released.offset, released.length, released.protection, released.serial}))
    munmap(address, released.length);
  return TRUE;
}

namespace lmn45::platform {

bool GetFileMappingSize(HANDLE mapping, uint64_t* size) {
  auto object = LookupHandleAs<MappingObject>(mapping);
  if (!object) return false;
  *size = object->m_data->size;
  return true;
}

uint64_t GetViewSerial(LPCVOID baseAddress) {
  ViewTable& table = Views();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.views.find(reinterpret_cast<uintptr_t>(baseAddress));
  return it == table.views.end() ? 0 : it->second.serial;
}

bool GetFileMappingOwner(HANDLE mapping, uid_t* owner) {
  auto object = LookupHandleAs<MappingObject>(mapping);
  struct stat status {};
  if (!object || fstat(object->m_data->fd, &status) != 0) return false;
  *owner = status.st_uid;
  return true;
}

void DiscardViewOnUnmap(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  ViewTable& table = Views();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.views.upper_bound(at);
  if (it == table.views.begin()) return;
  --it;
  if (at - it->first < it->second.length) it->second.discard = true;
}

}  // namespace lmn45::platform
