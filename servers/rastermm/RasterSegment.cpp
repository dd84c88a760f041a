#include "servers/rastermm/RasterSegment.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/memory/FileMapping.h"
#include "platform/memory/GuardedAccess.h"

namespace lmn45::rastermm {
namespace {

constexpr uint64_t kTableAlignment = 64;
constexpr uint64_t kDataAlignment = 4096;
// What one part made present asks for: what the writer fills next and what follows it, not a
// large part's whole.
constexpr uint64_t kPrepareBytes = 0x100000;
// How often a joiner looks for the creator's magic before it gives up (the creator publishes
// it a few stores after the mapping exists).
constexpr int kMagicLooks = 100000;

constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

HRESULT ResultOfLastError() {
  DWORD error = GetLastError();
  if (error == ERROR_COMMITMENT_LIMIT || error == ERROR_NOT_ENOUGH_MEMORY) return E_OUTOFMEMORY;
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

uint32_t LoadMagic(const SegmentHeader* header) {
  return std::atomic_ref<uint32_t>(const_cast<SegmentHeader*>(header)->magic).load(std::memory_order_acquire);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// Whether every page in [begin, end) is present in this process's page table: pages that this
// view, or the view the system kept from an earlier one of the same memory, has touched. One read
// of the page map for the whole range. False when that cannot be told.
bool PagesPresent(uint64_t begin, uint64_t end, uint64_t page) {
  static const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return false;
  constexpr uint64_t kEntries = kPrepareBytes / 4096 + 1;  // an unaligned range spans one page more
  uint64_t entries[kEntries];
  const uint64_t count = std::min<uint64_t>((end - begin) / page, kEntries);
  const ssize_t bytes = static_cast<ssize_t>(count * sizeof entries[0]);
  const off_t at = static_cast<off_t>(begin / page * sizeof entries[0]);
  if (count == 0 || pread(pagemap, entries, static_cast<size_t>(bytes), at) != bytes) return false;
  for (uint64_t i = 0; i < count; ++i)
    if ((entries[i] >> 63) == 0) return false;
  return true;
}

// The pages made present last through each of a few views of this process, as addresses, by
// the view's serial: a view that the platform kept and handed out again still has them in
// place. The least recently used record makes room for a new view's.
struct PreparedRange {
  uint64_t viewSerial = 0;
  uint64_t begin = 0, end = 0;
  uint64_t lastUse = 0;
};

class PreparedRanges {
 public:
  std::mutex lock;
  // With the lock held: the record of the view, a fresh one when it has none.
  PreparedRange& Of(uint64_t viewSerial) {
    PreparedRange* oldest = &m_ranges[0];
    for (PreparedRange& range : m_ranges) {
      if (range.viewSerial == viewSerial) {
        range.lastUse = ++m_uses;
        return range;
      }
      if (range.lastUse < oldest->lastUse) oldest = &range;
    }
    *oldest = PreparedRange{viewSerial, 0, 0, ++m_uses};
    return *oldest;
  }

 private:
  static constexpr size_t kViews = 16;
  PreparedRange m_ranges[kViews];
  uint64_t m_uses = 0;
};

// Goes with this module (a host may unload the memory manager between reads).
PreparedRanges& Prepared() {
  static PreparedRanges ranges;
  return ranges;
}

}  // namespace

SegmentHeader SegmentLayoutFor(uint64_t dataBytes) {
  SegmentHeader layout{};
  layout.version = kSegmentVersion;
  layout.headerBytes = sizeof(SegmentHeader);
  layout.entryBytes = sizeof(BlockEntry);
  layout.tableCapacity = kTableCapacity;
  layout.tableOffset = AlignUp(sizeof(SegmentHeader), kTableAlignment);
  layout.dataOffset = AlignUp(layout.tableOffset + uint64_t{kTableCapacity} * sizeof(BlockEntry), kDataAlignment);
  layout.dataBytes = dataBytes;
  layout.segmentBytes = layout.dataOffset + dataBytes;
  layout.currentBlock = kNoBlock;
  return layout;
}

HRESULT ReadSegmentHeader(const void* segment, uint64_t segmentBytes, SegmentHeader* fixed) {
  *fixed = SegmentHeader{};
  if (segment == nullptr || segmentBytes < sizeof(SegmentHeader)) return RASTERMM_E_BADSEGMENT;
  SegmentHeader header{};
  header.magic = LoadMagic(static_cast<const SegmentHeader*>(segment));
  // The fixed part after the magic, copied once: only the copy is checked and used.
  std::memcpy(reinterpret_cast<BYTE*>(&header) + sizeof header.magic,
              static_cast<const BYTE*>(segment) + sizeof header.magic, offsetof(SegmentHeader, lock) - sizeof header.magic);
  bool fine = header.magic == kSegmentMagic && header.version == kSegmentVersion &&
              header.headerBytes == sizeof(SegmentHeader) && header.entryBytes == sizeof(BlockEntry) &&
              header.tableCapacity >= 1 && header.tableCapacity <= kTableCapacity &&
              header.segmentBytes == segmentBytes && header.tableOffset >= sizeof(SegmentHeader) &&
              header.tableOffset % alignof(BlockEntry) == 0 && header.tableOffset <= segmentBytes &&
              header.dataOffset <= segmentBytes &&
              header.dataOffset >= header.tableOffset + uint64_t{header.tableCapacity} * sizeof(BlockEntry) &&
              header.dataBytes >= 1 && header.dataBytes <= kMaxDataBytes &&
              header.dataBytes <= segmentBytes - header.dataOffset;
  if (!fine) return RASTERMM_E_BADSEGMENT;
  std::memcpy(fixed, &header, offsetof(SegmentHeader, lock));
  return S_OK;
}

HRESULT CheckSegmentHeader(const void* segment, uint64_t segmentBytes) {
  SegmentHeader fixed;
  return ReadSegmentHeader(segment, segmentBytes, &fixed);
}

HRESULT CheckSegmentTable(const TableState& table, uint32_t tableCapacity, uint64_t dataBytes) {
  uint32_t count = table.blockCount;
  uint64_t size = table.blockSize;
  bool fine = count <= tableCapacity && (count == 0 || (size >= 1 && size <= dataBytes / count)) &&
              (table.currentBlock == kNoBlock || table.currentBlock < count);
  return fine ? S_OK : RASTERMM_E_BADSEGMENT;
}

bool IsValidBufferName(const std::wstring& name) {
  if (name.empty() || name.size() > MAX_PATH || name.find(L'\0') != std::wstring::npos) return false;
  size_t start = 0;
  if (StartsWith(name, L"Global\\"))
    start = 7;
  else if (StartsWith(name, L"Local\\"))
    start = 6;
  return start < name.size() && name.find(L'\\', start) == std::wstring::npos;
}

RasterSegment::RasterSegment(std::wstring name, HANDLE mapping, BYTE* base, const SegmentHeader& fixed)
    : m_name(std::move(name)),
      m_mapping(mapping),
      m_base(base),
      m_segmentBytes(fixed.segmentBytes),
      m_dataOffset(fixed.dataOffset),
      m_dataBytes(fixed.dataBytes),
      m_tableCapacity(fixed.tableCapacity),
      m_tableOffset(fixed.tableOffset),
      m_viewSerial(lmn45::platform::GetViewSerial(base)) {}

RasterSegment::~RasterSegment() {
  UnmapViewOfFile(m_base);
  CloseHandle(m_mapping);
}

HRESULT RasterSegment::Create(const std::wstring& name, uint64_t dataBytes, std::shared_ptr<RasterSegment>* segment,
                              bool* existed) {
  *existed = false;
  if (!IsValidBufferName(name) || dataBytes == 0) return E_INVALIDARG;
  if (dataBytes > kMaxDataBytes) return E_OUTOFMEMORY;
  SegmentHeader layout = SegmentLayoutFor(dataBytes);
  HANDLE mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(layout.segmentBytes >> 32),
                         static_cast<DWORD>(layout.segmentBytes), name.c_str());
  if (!mapping) return ResultOfLastError();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    *existed = true;
    return Join(name, mapping, segment);
  }
  auto* base = static_cast<BYTE*>(
      MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(layout.segmentBytes)));
  if (!base) {
    HRESULT hr = ResultOfLastError();
    CloseHandle(mapping);
    return hr;
  }
  auto* header = reinterpret_cast<SegmentHeader*>(base);
  std::memcpy(header, &layout, offsetof(SegmentHeader, lock));
  header->magic = 0;
  lmn45::platform::InitProcessLock(&header->lock);
  header->blockSize = 0;
  header->blockCount = 0;
  header->currentBlock = kNoBlock;
  header->reserve = 0;
  std::atomic_ref<uint32_t>(header->magic).store(kSegmentMagic, std::memory_order_release);
  layout.magic = kSegmentMagic;
  segment->reset(new RasterSegment(name, mapping, base, layout));
  return S_OK;
}

HRESULT RasterSegment::Open(const std::wstring& name, std::shared_ptr<RasterSegment>* segment) {
  if (!IsValidBufferName(name)) return E_INVALIDARG;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name.c_str());
  if (!mapping) return ResultOfLastError();
  return Join(name, mapping, segment);
}

// Maps the whole mapping, as large as its memory really is, and takes the header from what it
// maps once its creator has published it. Takes over the mapping handle (closed on failure).
HRESULT RasterSegment::Join(const std::wstring& name, HANDLE mapping, std::shared_ptr<RasterSegment>* segment) {
  uint64_t segmentBytes = 0;
  BYTE* base = nullptr;
  if (lmn45::platform::GetFileMappingSize(mapping, &segmentBytes) && segmentBytes >= sizeof(SegmentHeader) &&
      segmentBytes <= SIZE_MAX)
    base = static_cast<BYTE*>(
        MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(segmentBytes)));
  SegmentHeader fixed;
  HRESULT hr = RASTERMM_E_BADSEGMENT;  // smaller than a header: not one of ours
  if (base) {
    // The owner may cut the segment short since its size was taken.
    const lmn45::platform::GuardedAccess access(base, sizeof(SegmentHeader));
    const auto* header = reinterpret_cast<const SegmentHeader*>(base);
    for (int look = 0; look < kMagicLooks && LoadMagic(header) == 0; ++look) sched_yield();
    hr = ReadSegmentHeader(base, segmentBytes, &fixed);
    if (access.Failed()) hr = RASTERMM_E_BADSEGMENT;
  }
  if (FAILED(hr)) {
    if (base) UnmapViewOfFile(base);
    CloseHandle(mapping);
    return hr;
  }
  segment->reset(new RasterSegment(name, mapping, base, fixed));
  return S_OK;
}

void RasterSegment::PrepareForWriting(uint64_t offset, uint64_t byteCount) {
#ifdef MADV_POPULATE_WRITE
  if (offset >= m_dataBytes) return;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t base = reinterpret_cast<uintptr_t>(Data());
  // Whole pages, as addresses: what the writer fills next, and with it what follows, up to
  // kPrepareBytes in all, so that the parts filled one after another are looked at once per
  // kPrepareBytes rather than once each.
  uint64_t begin = (base + offset) & ~(page - 1);
  const uint64_t wanted = base + offset + std::min(byteCount, m_dataBytes - offset);
  uint64_t end = 0;
  {
    PreparedRanges& ranges = Prepared();
    std::lock_guard<std::mutex> guard(ranges.lock);
    PreparedRange& prepared = ranges.Of(m_viewSerial);
    if (begin >= prepared.begin && begin <= prepared.end && prepared.end != 0) {
      if (wanted <= prepared.end) return;
      begin = prepared.end;
    } else {
      prepared.begin = begin;
    }
    end = std::min(begin + kPrepareBytes, base + m_dataBytes);
    end = (end + page - 1) & ~(page - 1);
    if (end <= begin) return;
    prepared.end = end;
  }
  // Pages that are all there already, from an earlier fill or a kept view.
  if (PagesPresent(begin, end, page)) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)offset;
  (void)byteCount;
#endif
}

RasterSegment::Table::Table(const RasterSegment& segment)
    : m_segment(segment), m_header(reinterpret_cast<SegmentHeader*>(segment.m_base)), m_status(S_OK) {
  // A holder that ended inside its change left a table that is checked below like any other.
  lmn45::platform::LockBounds bounds;
  bounds.waitMs = kTableLockMs;
  if (lmn45::platform::TakeProcessLock(&m_header->lock, bounds) == lmn45::platform::LockTaken::TimedOut) {
    m_status = RASTERMM_E_BADSEGMENT;
    return;
  }
  m_held = true;
  // Each field read once; only the copy is checked and used.
  m_state = TableState{m_header->blockSize, m_header->blockCount, m_header->currentBlock, m_header->reserve};
  m_status = CheckSegmentTable(m_state, segment.m_tableCapacity, segment.m_dataBytes);
}

RasterSegment::Table::~Table() {
  if (m_held) lmn45::platform::ReleaseProcessLock(&m_header->lock);
}

void RasterSegment::Table::SetCurrentBlock(uint32_t index) {
  m_state.currentBlock = index;
  m_header->currentBlock = index;
}

void RasterSegment::Table::SetReserve(uint32_t reserve) {
  m_state.reserve = reserve;
  m_header->reserve = reserve;
}

BlockEntry* RasterSegment::Table::EntryAt(uint32_t index) const {
  return reinterpret_cast<BlockEntry*>(m_segment.m_base + m_segment.m_tableOffset +
                                       uint64_t{index} * sizeof(BlockEntry));
}

HRESULT RasterSegment::Table::Entry(uint32_t index, BlockEntry* entry) {
  if (FAILED(m_status)) return m_status;
  if (index >= m_state.blockCount) return RASTERMM_E_BADSEGMENT;  // the state was checked against the capacity
  std::memcpy(entry, EntryAt(index), sizeof *entry);
  uint64_t dataBytes = m_segment.m_dataBytes;
  if (entry->offset > dataBytes || entry->capacity > dataBytes - entry->offset || entry->filled > entry->capacity) {
    m_status = RASTERMM_E_BADSEGMENT;
    return m_status;
  }
  return S_OK;
}

HRESULT RasterSegment::Table::Current(BlockEntry* entry) {
  if (FAILED(m_status)) return m_status;
  if (m_state.currentBlock == kNoBlock) return E_UNEXPECTED;
  return Entry(m_state.currentBlock, entry);
}

HRESULT RasterSegment::Table::StoreCurrent(const BlockEntry& entry) {
  if (FAILED(m_status)) return m_status;
  if (m_state.currentBlock == kNoBlock) return E_UNEXPECTED;
  std::memcpy(EntryAt(m_state.currentBlock), &entry, sizeof entry);
  return S_OK;
}

HRESULT RasterSegment::Table::Layout(uint64_t blockSize, uint32_t blockCount) {
  if (FAILED(m_status)) return m_status;
  if (blockSize == 0 || blockCount == 0) return E_INVALIDARG;
  if (blockCount > m_segment.m_tableCapacity || blockSize > m_segment.m_dataBytes / blockCount) return E_OUTOFMEMORY;
  for (uint32_t i = 0; i < blockCount; ++i) {
    BlockEntry entry{};
    entry.offset = uint64_t{i} * blockSize;
    entry.capacity = blockSize;
    entry.filled = 0;
    entry.boundary = kUnknownCode;
    std::copy(std::begin(kDescriptorDefaults), std::end(kDescriptorDefaults), entry.descriptor);
    std::memcpy(EntryAt(i), &entry, sizeof entry);
  }
  m_header->blockSize = blockSize;
  m_header->blockCount = blockCount;
  m_header->currentBlock = kNoBlock;
  m_state = TableState{blockSize, blockCount, kNoBlock, m_state.reserve};
  return S_OK;
}

}  // namespace lmn45::rastermm
