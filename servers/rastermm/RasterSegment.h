// The shared segment of one VBuffer: a named file mapping that holds, in this order, a small
// versioned header with a process-shared lock, the block table of the RasterBlocks objects
// over the buffer, and the buffer's data area. Every process that holds the buffer maps the
// whole segment once.
//
// The fixed part of the header (sizes and offsets) is written once by the creator before it
// publishes the magic number. Every process that joins copies it once into its own memory,
// checks the copy against the mapping's real size and uses only the copy: a segment that does
// not check out is refused (RASTERMM_E_BADSEGMENT), never followed, and a peer that writes the
// header later changes nothing here. The table part (block size and count, the current block,
// the reserve, the entries) changes under the lock; each locked access copies what it reads,
// checks the copy and uses it, so a table damaged by another process, even while it is read,
// gives an error, never an access outside the segment.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"
#include "platform/sync/ProcessLock.h"
#include "servers/rastermm/DescriptorCoding.h"

// The segment is not one of ours or is damaged.
#define RASTERMM_E_BADSEGMENT HRESULT_FROM_WIN32(ERROR_INVALID_DATA)

namespace lmn45::rastermm {

inline constexpr uint32_t kSegmentMagic = 0x4D4D5352;  // "RSMM"
inline constexpr uint16_t kSegmentVersion = 2;
// How long a table access waits for the segment's lock: its holders keep it for a copy of a
// few words, so a lock kept longer is another process's doing.
inline constexpr uint32_t kTableLockMs = 2000;

// Blocks one buffer's table can hold.
inline constexpr uint32_t kTableCapacity = 4096;
// The largest data area of a buffer.
inline constexpr uint64_t kMaxDataBytes = 1ull << 36;
// The current block before the first "first block".
inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// The records of the segment are shared by 32-bit and 64-bit processes (a 32-bit client's
// buffer filled by the 64-bit service): fixed-width fields at fixed offsets, 64-bit fields on
// 8-byte boundaries in both (an i386 record would put them on 4-byte ones), and a lock word
// of the same size in both.
struct alignas(8) BlockEntry {
  uint64_t offset;    // in the data area
  uint64_t capacity;  // bytes
  uint64_t filled;    // bytes, at most capacity
  int32_t boundary;
  int32_t descriptor[kDescriptorPropertyCount];
};
static_assert(offsetof(BlockEntry, boundary) == 24 && offsetof(BlockEntry, descriptor) == 28);
static_assert(sizeof(BlockEntry) == (28 + 4 * kDescriptorPropertyCount + 7) / 8 * 8);

struct alignas(8) SegmentHeader {
  // Fixed once the magic is published.
  uint32_t magic;
  uint16_t version;
  uint16_t headerBytes;
  uint32_t entryBytes;
  uint32_t tableCapacity;
  uint64_t segmentBytes;
  uint64_t tableOffset;
  uint64_t dataOffset;
  uint64_t dataBytes;
  uint8_t unused[16];
  lmn45::platform::ProcessLockWord lock;
  uint32_t spareWord;
  // Under the lock.
  uint64_t blockSize;
  uint32_t blockCount;
  uint32_t currentBlock;
  uint32_t reserve;
  uint32_t spare;
};
static_assert(offsetof(SegmentHeader, segmentBytes) == 16 && offsetof(SegmentHeader, dataBytes) == 40 &&
              offsetof(SegmentHeader, lock) == 64 && offsetof(SegmentHeader, blockSize) == 72 &&
              offsetof(SegmentHeader, reserve) == 88 && sizeof(SegmentHeader) == 96);

// Copies the fixed header of a segment of segmentBytes bytes at segment into *fixed, once, and
// checks the copy (the magic included): RASTERMM_E_BADSEGMENT unless it checks out.
HRESULT ReadSegmentHeader(const void* segment, uint64_t segmentBytes, SegmentHeader* fixed);
// The same without keeping the copy.
HRESULT CheckSegmentHeader(const void* segment, uint64_t segmentBytes);

// The table part of the header, as one locked access copied it.
struct TableState {
  uint64_t blockSize;
  uint32_t blockCount;
  uint32_t currentBlock;
  uint32_t reserve;
};
// RASTERMM_E_BADSEGMENT unless the table part (block layout and current block) of a segment
// whose checked fixed part gave tableCapacity and dataBytes checks out.
HRESULT CheckSegmentTable(const TableState& table, uint32_t tableCapacity, uint64_t dataBytes);
// The layout a creator writes for a data area of dataBytes bytes (no magic, no lock).
SegmentHeader SegmentLayoutFor(uint64_t dataBytes);

// Names a buffer may have: not empty, no embedded null, at most MAX_PATH characters, no
// backslash but after a leading "Global\" or "Local\".
bool IsValidBufferName(const std::wstring& name);

class RasterSegment {
 public:
  // Creates the named segment with a data area of dataBytes bytes, or joins the existing one
  // of the name (*existed true; its own size stays). E_INVALIDARG for a bad name or a size of
  // 0, E_OUTOFMEMORY past kMaxDataBytes, the platform's error as an HRESULT.
  static HRESULT Create(const std::wstring& name, uint64_t dataBytes, std::shared_ptr<RasterSegment>* segment,
                        bool* existed);
  // Joins the existing segment of the name: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when
  // there is none, RASTERMM_E_BADSEGMENT when it does not check out.
  static HRESULT Open(const std::wstring& name, std::shared_ptr<RasterSegment>* segment);
  ~RasterSegment();
  RasterSegment(const RasterSegment&) = delete;
  RasterSegment& operator=(const RasterSegment&) = delete;

  const std::wstring& Name() const { return m_name; }
  // The segment's start: its header, then the table, up to Data().
  const BYTE* Base() const { return m_base; }
  // Once an access found the segment cut short by its owner, pages of this process's view of it
  // are not the segment's any more (GuardedAccess.h): it counts as cut from then on.
  void MarkCut() const { m_cut.store(true, std::memory_order_relaxed); }
  bool IsCut() const { return m_cut.load(std::memory_order_relaxed); }
  uint64_t DataBytes() const { return m_dataBytes; }
  BYTE* Data() const { return m_base + m_dataOffset; }
  // Makes the pages of the data area from offset on present for writing, a megabyte of them
  // (what the writer fills next, the byteCount bytes, and what follows), in one call, so that a
  // writer does not fault on each of them (a mapping of the buffer is new in every process that
  // joins it). A part that lies within the last megabyte made present asks for nothing, one that
  // goes past it for the next megabyte, so that blocks filled one after another have each page
  // made present once and are looked at once per megabyte; pages that are present already (a
  // view the system kept from an earlier mapping of the buffer) are not asked for again. What a
  // view has had made present is remembered with the view: a segment joined again through the
  // same kept view goes on from there without looking again. Where the system cannot do so the
  // pages fault in as they are written.
  void PrepareForWriting(uint64_t offset, uint64_t byteCount);

  // The table under the lock: its state copied and checked when the lock is taken, entries
  // copied and checked when read; changes are written to the segment and to the copy.
  class Table {
   public:
    // S_OK when the lock is held and the table checks out; the guard's other calls need it.
    // The lock word lies in the segment, where any holder of the buffer may write it: a lock
    // not had within kTableLockMs leaves the table damaged (RASTERMM_E_BADSEGMENT).
    HRESULT Status() const { return m_status; }
    const TableState& State() const { return m_state; }
    void SetCurrentBlock(uint32_t index);
    void SetReserve(uint32_t reserve);
    // A copy of entry index of the laid-out blocks: RASTERMM_E_BADSEGMENT (and a damaged table)
    // when it does not check out.
    HRESULT Entry(uint32_t index, BlockEntry* entry);
    // A copy of the current block's entry: E_UNEXPECTED before the first block,
    // RASTERMM_E_BADSEGMENT for a damaged entry.
    HRESULT Current(BlockEntry* entry);
    // Stores a changed copy of the current block's entry back (its place and size stay as
    // checked).
    HRESULT StoreCurrent(const BlockEntry& entry);
    // Lays out blockCount blocks of blockSize bytes from the start of the data area, each
    // empty with a fresh descriptor; no block is current. E_OUTOFMEMORY when they do not fit
    // in the table or the data area.
    HRESULT Layout(uint64_t blockSize, uint32_t blockCount);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

   private:
    friend class RasterSegment;
    explicit Table(const RasterSegment& segment);
    BlockEntry* EntryAt(uint32_t index) const;
    const RasterSegment& m_segment;
    SegmentHeader* m_header;
    TableState m_state{};
    HRESULT m_status;
    bool m_held = false;
  };
  Table Lock() const { return Table(*this); }

 private:
  RasterSegment(std::wstring name, HANDLE mapping, BYTE* base, const SegmentHeader& fixed);
  static HRESULT Join(const std::wstring& name, HANDLE mapping, std::shared_ptr<RasterSegment>* segment);

  std::wstring m_name;
  HANDLE m_mapping;
  BYTE* m_base;
  uint64_t m_segmentBytes;
  uint64_t m_dataOffset;
  uint64_t m_dataBytes;
  uint32_t m_tableCapacity;
  uint64_t m_tableOffset;
  uint64_t m_viewSerial;  // of the view at m_base: what it made present is kept by it
  mutable std::atomic<bool> m_cut{false};
};

}  // namespace lmn45::rastermm
