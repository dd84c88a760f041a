// A peer that rewrites a buffer's header and block table while this process opens the buffer and
// maps its blocks: each open and each map either fails or stays inside the mapping, however the
// peer's writes fall between the reads.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory/FileMapping.h"
#include "servers/rastermm/RasterSegment.h"
#include "servers/rastermm/tests/RasterMMFixture.h"

namespace lmn45::rastermm::testing {
namespace {

constexpr ULONGLONG kData = 4096;
constexpr uint64_t kGiB = 1ull << 30;
constexpr int kOpens = 2000;
constexpr int kMaps = 400000;

// Whether every page of the range is mapped in this process.
bool Mapped(const void* address, size_t bytes) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  const size_t length = reinterpret_cast<uintptr_t>(address) + bytes - start;
  std::vector<unsigned char> pages((length + page - 1) / page);
  return mincore(reinterpret_cast<void*>(start), length, pages.data()) == 0;
}

// The peer: through a view of its own it writes, round after round as fast as it can, the true
// values of the fixed header's sizes and offsets (or of the first block's place), then values
// that do not check out (a data area of 64 GiB in a 4 KiB mapping, offsets 1 GiB in). Ends with
// the true values back.
class RewritingPeer {
 public:
  enum Part { Header, Table };
  RewritingPeer(BYTE* base, Part part)
      : m_header(reinterpret_cast<SegmentHeader*>(base)),
        m_good(*m_header),
        m_entry(reinterpret_cast<BlockEntry*>(base + m_good.tableOffset)),
        m_goodEntry(*m_entry),
        m_part(part),
        m_thread([this] { Run(); }) {}
  ~RewritingPeer() {
    m_stop = true;
    m_thread.join();
  }

 private:
  template <class T>
  static void Put(T& field, T value) {
    *static_cast<volatile T*>(&field) = value;  // every write is made, none merged
  }
  void Write(bool bad) {
    if (m_part == Header) {
      Put(m_header->dataBytes, bad ? 64 * kGiB : m_good.dataBytes);
      Put(m_header->dataOffset, bad ? kGiB : m_good.dataOffset);
      Put(m_header->tableOffset, bad ? kGiB : m_good.tableOffset);
      Put(m_header->tableCapacity, bad ? 0u : m_good.tableCapacity);
    } else {
      Put(m_entry->offset, bad ? kGiB : m_goodEntry.offset);
      Put(m_entry->capacity, bad ? 64 * kGiB : m_goodEntry.capacity);
    }
  }
  void Run() {
    for (uint64_t round = 0; !m_stop.load(std::memory_order_relaxed); ++round) Write(round % 2 != 0);
    Write(false);
  }

  SegmentHeader* m_header;
  const SegmentHeader m_good;
  BlockEntry* m_entry;
  const BlockEntry m_goodEntry;
  const Part m_part;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST_F(RasterMMTest, APeerRewritingTheHeaderAndTableGetsNothingPastTheChecks) {
  IVBufferPtr buffer = NewBuffer(L"Global\\Raced", kData);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  ASSERT_EQ(blocks->raw_Allocate(1024, 4), S_OK);
  ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(buffer->raw_Map(0, kData, &data), S_OK);
  std::memcpy(data, "FIRST...", 8);
  std::memcpy(data + kData - 8, "...LAST.", 8);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Global\\Raced");
  ASSERT_NE(mapping, nullptr);
  auto* base = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(base, nullptr);
  int opened = 0, mapped = 0;
  {
    RewritingPeer peer(base, RewritingPeer::Header);
    for (int round = 0; round < kOpens; ++round) {
      std::shared_ptr<RasterSegment> segment;
      if (SUCCEEDED(RasterSegment::Open(L"Global\\Raced", &segment))) {
        ++opened;
        ASSERT_EQ(segment->DataBytes(), kData) << "round " << round;
        ASSERT_TRUE(Mapped(segment->Data(), kData)) << "round " << round;
        ASSERT_EQ(std::memcmp(segment->Data(), "FIRST...", 8), 0) << "round " << round;
        ASSERT_EQ(std::memcmp(segment->Data() + kData - 8, "...LAST.", 8), 0) << "round " << round;
      }
      IVBufferPtr again;
      ASSERT_EQ(again.CreateInstance(CLSID_VBuffer), S_OK);
      CComBSTR name(L"Global\\Raced");
      if (SUCCEEDED(again->raw_Open(name))) {
        BYTE* far = nullptr;
        ASSERT_EQ(again->raw_Map(kGiB, 4096, &far), E_BOUNDS) << "round " << round;
      }
    }
  }
  {
    RewritingPeer peer(base, RewritingPeer::Table);
    for (int round = 0; round < kMaps; ++round) {
      BYTE* block = nullptr;
      if (FAILED(blocks->raw_MapBlock(0, 1024, &block))) continue;
      ++mapped;
      ASSERT_GE(block, data) << "round " << round;
      ASSERT_LE(block + 1024, data + kData) << "round " << round;
      EXPECT_EQ(blocks->raw_UnmapBlock(block), S_OK);
    }
  }
  // The peer wrote the true values back: all works again.
  std::shared_ptr<RasterSegment> segment;
  EXPECT_EQ(RasterSegment::Open(L"Global\\Raced", &segment), S_OK);
  BYTE* block = nullptr;
  EXPECT_EQ(blocks->raw_MapBlock(0, 1024, &block), S_OK);
  EXPECT_EQ(block, data);
  if (block) {
    EXPECT_EQ(blocks->raw_UnmapBlock(block), S_OK);
  }
  RecordProperty("opened", opened);
  RecordProperty("mapped", mapped);
  UnmapViewOfFile(base);
  CloseHandle(mapping);
  EXPECT_EQ(buffer->raw_Unmap(data), S_OK);
}

}  // namespace
}  // namespace lmn45::rastermm::testing
