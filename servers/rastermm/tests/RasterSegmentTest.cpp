// Bad input to the memory manager: names, sizes, block layouts, mapped ranges and operations
// before the first block are refused with a failure and hand out no pointer; segments whose
// header or table do not check out are refused, never followed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/memory/FileMapping.h"
#include "servers/rastermm/RasterSegment.h"
#include "servers/rastermm/tests/RasterMMFixture.h"

namespace lmn45::rastermm::testing {
namespace {

// Gives the memory manager bad arguments, calls in the wrong order and damaged shared memory, and
// checks the exact failure or that an accepted result stays inside its bounds. The first tests go
// through the COM objects, one works on the bare header check, and another damages a live buffer
// through a second view. Out values are often preset to something a correct call must replace.
// This largest 64-bit number serves where a sum or product has to wrap.
constexpr ULONGLONG kMax = std::numeric_limits<ULONGLONG>::max();

TEST_F(RasterMMTest, BadNamesAndSizesAreRefused) {
  std::wstring embedded(L"Global\\ab");
  // Index 7 is the "a" after the prefix. The string keeps its length of 9, but code that stops at
  // the null would see only the prefix.
  embedded[7] = L'\0';
  const struct {
    const char* what;
    CComBSTR name;
    ULONGLONG size;
    // Creating and opening have separate results because only a create looks at the size: with
    // size 0 it answers E_INVALIDARG, while an open of the same well-formed name finds no such
    // buffer.
    HRESULT create;
    HRESULT open;
  } cases[] = {
      {"null name", CComBSTR(), 4096, E_INVALIDARG, E_INVALIDARG},
      {"empty name", CComBSTR(L""), 4096, E_INVALIDARG, E_INVALIDARG},
      {"a backslash inside", CComBSTR(L"Raster\\Block"), 4096, E_INVALIDARG, E_INVALIDARG},
      {"only the prefix", CComBSTR(L"Global\\"), 4096, E_INVALIDARG, E_INVALIDARG},
      {"two levels", CComBSTR(L"Global\\a\\b"), 4096, E_INVALIDARG, E_INVALIDARG},
      {"too long", CComBSTR(std::wstring(MAX_PATH + 1, L'x')), 4096, E_INVALIDARG, E_INVALIDARG},
      {"an embedded null", CComBSTR(std::wstring_view(embedded)), 4096, E_INVALIDARG, E_INVALIDARG},
      {"size 0", CComBSTR(L"Global\\Zero"), 0, E_INVALIDARG, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"past the largest", CComBSTR(L"Global\\Huge"), kMaxDataBytes + 1, E_OUTOFMEMORY,
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"the largest number", CComBSTR(L"Local\\Huger"), kMax, E_OUTOFMEMORY, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"a fine one", CComBSTR(L"Local\\Fine"), 1, S_OK, S_OK},
  };
  for (const auto& c : cases) {
    // The creator lives until the end of the round, so the one good name still exists when the
    // opener asks for it.
    IVBufferPtr buffer;
    ASSERT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
    EXPECT_EQ(buffer->raw_Create(c.size, c.name), c.create) << c.what;
    IVBufferPtr opener;
    ASSERT_EQ(opener.CreateInstance(CLSID_VBuffer), S_OK);
    EXPECT_EQ(opener->raw_Open(c.name), c.open) << c.what;
    ULONGLONG size = 7;
    // A failed open must leave the object without a buffer, which its getters report as
    // E_UNEXPECTED.
    EXPECT_EQ(opener->raw_GetSize(&size), c.open == S_OK ? S_OK : E_UNEXPECTED) << c.what;
    BSTR name = nullptr;
    EXPECT_EQ(opener->raw_GetName(&name), c.open == S_OK ? S_OK : E_UNEXPECTED) << c.what;
    // The name belongs to the caller. After a refusal it is still null, which SysFreeString
    // accepts.
    SysFreeString(name);
  }
}

TEST_F(RasterMMTest, BadBlockLayoutsAreRefused) {
  IVBufferPtr buffer = NewBuffer(L"Global\\Layouts", 10000);
  const struct {
    const char* what;
    // Size times count has to fit the buffer's 10000 bytes, so 5000 * 2 passes. The product must
    // not be trusted once it wraps: kMax / 2 + 1 is 2^63, and twice that is 0 in 64 bits, which
    // would seem to fit.
    ULONGLONG blockSize;
    ULONG blockCount;
    HRESULT expected;
  } cases[] = {
      {"block size 0", 0, 4, E_INVALIDARG},
      {"no blocks", 100, 0, E_INVALIDARG},
      {"more blocks than the table holds", 1, kTableCapacity + 1, E_OUTOFMEMORY},
      {"a product that overflows", kMax / 2 + 1, 2, E_OUTOFMEMORY},
      {"the largest counts", kMax, 0xFFFFFFFFu, E_OUTOFMEMORY},
      {"one byte past the buffer", 5001, 2, E_OUTOFMEMORY},
      {"the buffer exactly", 5000, 2, S_OK},
      {"one byte each, as many as the table holds", 1, kTableCapacity, S_OK},
  };
  for (const auto& c : cases) {
    // A new object for each case, over the same buffer. The layout of ten blocks is made again
    // each time, so a case that succeeded leaves nothing behind for the next.
    IRasterBlocksPtr blocks = NewBlocks(buffer);
    ASSERT_EQ(blocks->raw_Allocate(100, 10), S_OK);  // an earlier layout that a refusal keeps
    EXPECT_EQ(blocks->raw_Allocate(c.blockSize, c.blockCount), c.expected) << c.what;
    ULONG count = 0;
    EXPECT_EQ(blocks->raw_GetBlockCount(&count), S_OK);
    // After a refusal the count must still be 10: the check has to be finished before anything of
    // the old layout is overwritten.
    EXPECT_EQ(count, c.expected == S_OK ? c.blockCount : 10u) << c.what;
  }
  // Without a buffer the allocation makes one, and refuses the same way first.
  IRasterBlocksPtr bare = NewBlocks(nullptr);
  EXPECT_EQ(bare->raw_Allocate(kMaxDataBytes, 2), E_OUTOFMEMORY);
  IUnknown* none = nullptr;
  // The refused layout must not leave a buffer attached either, and the out pointer has to be
  // null.
  EXPECT_EQ(bare->raw_GetBuffer(&none), E_UNEXPECTED);
  EXPECT_EQ(none, nullptr);
}

TEST_F(RasterMMTest, BlockOperationsNeedABufferAndAFirstBlock) {
  IVBufferPtr buffer = NewBuffer(L"Global\\BeforeFirst", 4096);
  IRasterBlocksPtr unattached = NewBlocks(nullptr);
  // Has a buffer and a layout but no current block, since FirstBlock has not been called. The
  // other object lacks even the buffer.
  IRasterBlocksPtr notStarted = NewBlocks(buffer);
  ASSERT_EQ(notStarted->raw_Allocate(1024, 4), S_OK);
  for (IRasterBlocks* blocks : {unattached.GetInterfacePtr(), notStarted.GetInterfacePtr()}) {
    bool attached = blocks == notStarted.GetInterfacePtr();
    SCOPED_TRACE(attached ? "before the first block" : "without a buffer");
    // The out values start at something other than zero, so that clearing them on failure can be
    // seen.
    ULONGLONG bytes = 1;
    LONG code = 1;
    ULONG index = 1;
    BYTE* data = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(blocks->raw_NextBlock(), E_UNEXPECTED);
    EXPECT_EQ(blocks->raw_GetCurrentBlock(&index), E_UNEXPECTED);
    EXPECT_EQ(blocks->raw_GetCapacity(&bytes), E_UNEXPECTED);
    EXPECT_EQ(blocks->raw_GetFilled(&bytes), E_UNEXPECTED);
    // A failed getter also sets its answer to 0, which keeps a caller that ignores the result from
    // using an old number.
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(blocks->raw_SetFilled(0), E_UNEXPECTED);
    EXPECT_EQ(blocks->raw_GetBoundary(&code), E_UNEXPECTED);
    EXPECT_EQ(blocks->raw_SetBoundary(6), E_UNEXPECTED);
    EXPECT_EQ(blocks->raw_MapBlock(0, 16, &data), E_UNEXPECTED);
    EXPECT_EQ(data, nullptr);
    // The braces are needed: with parentheses this line would declare a function that takes a
    // parameter named blocks.
    IRasterBlockDescriptorPtr descriptor{IRasterBlocksPtr(blocks)};
    // The descriptor interface is given out even without a current block. Only its use fails, so a
    // caller cannot take the pointer as a sign that a block is there.
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->raw_PutWidth(5), E_UNEXPECTED);
    EXPECT_EQ(descriptor->raw_GetWidth(&code), E_UNEXPECTED);
    IRasterReservePtr reserve{IRasterBlocksPtr(blocks)};
    // The reserve is kept with the buffer, so it needs a buffer but no current block.
    EXPECT_EQ(reserve->raw_SetMinimumRoom(64), attached ? S_OK : E_UNEXPECTED);
    // Has to stay the last call of the round, because a success here makes block 0 current and the
    // refusals above would no longer hold.
    EXPECT_EQ(blocks->raw_FirstBlock(), attached ? S_OK : E_UNEXPECTED);
  }
  // A buffer without blocks has no first block.
  IRasterBlocksPtr empty = NewBlocks(NewBuffer(L"Global\\NoBlocks", 4096));
  // An empty layout answers S_FALSE, which is a success code, and still leaves no current block,
  // as the next call shows.
  EXPECT_EQ(empty->raw_FirstBlock(), S_FALSE);
  EXPECT_EQ(empty->raw_SetBoundary(6), E_UNEXPECTED);
  // Something that is not one of this manager's buffers is not attached.
  IRasterBlocksPtr other = NewBlocks(nullptr);
  // A blocks object is a valid COM object of this manager but not a buffer, so it is refused by
  // what it is and not for being null.
  EXPECT_EQ(other->raw_AttachBuffer(empty), E_INVALIDARG);
  EXPECT_EQ(other->raw_AttachBuffer(nullptr), E_POINTER);
  IVBufferPtr holdsNothing;
  ASSERT_EQ(holdsNothing.CreateInstance(CLSID_VBuffer), S_OK);
  // Here the type is right but no buffer was created or opened in it, which gives a different
  // failure.
  EXPECT_EQ(other->raw_AttachBuffer(holdsNothing), E_UNEXPECTED);
}

// Ranges of a block of capacity 1024 and of a buffer of 1024 bytes.
const struct {
  const char* what;
  // With kMax as the offset and a count of 2 the sum wraps to 1. A check written as offset + count
  // <= 1024 would let that through.
  ULONGLONG offset;
  // A count of 0 is an argument error and not a range error, even at an offset that is inside.
  ULONGLONG count;
  HRESULT expected;
} kRanges[] = {
    {"the whole", 0, 1024, S_OK},
    {"the last byte", 1023, 1, S_OK},
    {"one byte past the end", 0, 1025, E_BOUNDS},
    {"starting at the end", 1024, 1, E_BOUNDS},
    {"shifted by one", 1, 1024, E_BOUNDS},
    {"an offset that wraps", kMax, 2, E_BOUNDS},
    {"a count that wraps", 2, kMax, E_BOUNDS},
    {"nothing", 0, 0, E_INVALIDARG},
};

TEST_F(RasterMMTest, RangesPastABlockOrABufferAreRefused) {
  IVBufferPtr buffer = NewBuffer(L"Global\\Ranges", 1024);
  IVBufferPtr large = NewBuffer(L"Global\\RangesOfBlocks", 4096);
  IRasterBlocksPtr blocks = NewBlocks(large);
  ASSERT_EQ(blocks->raw_Allocate(1024, 4), S_OK);
  ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
  // Block 1 covers bytes 1024 to 2047 of 4096. A range that runs over its end still lies in the
  // buffer, so only a check against the block itself refuses it.
  ASSERT_EQ(blocks->raw_NextBlock(), S_OK);  // block 1: its end is not the buffer's end
  for (const auto& r : kRanges) {
    // The pointer starts as a value that is not null, so the test sees whether a refusal really
    // clears it.
    BYTE* data = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(buffer->raw_Map(r.offset, r.count, &data), r.expected) << "buffer: " << r.what;
    EXPECT_EQ(data != nullptr, r.expected == S_OK) << "buffer: " << r.what;
    if (data) {
      // Each accepted range is unmapped at once, so no mapping is left over when the next row
      // runs.
      EXPECT_EQ(buffer->raw_Unmap(data), S_OK);
    }
    data = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(blocks->raw_MapBlock(r.offset, r.count, &data), r.expected) << "block: " << r.what;
    EXPECT_EQ(data != nullptr, r.expected == S_OK) << "block: " << r.what;
    if (data) {
      EXPECT_EQ(blocks->raw_UnmapBlock(data), S_OK);
    }
  }
  EXPECT_EQ(blocks->raw_SetFilled(1025), E_BOUNDS);
  // The fill level may equal the capacity: 1024 is a full block, 1025 is one byte too many.
  EXPECT_EQ(blocks->raw_SetFilled(1024), S_OK);
  BYTE stranger = 0;
  // The address is readable memory but came from no map call, so the object has to look it up
  // among its own mappings.
  EXPECT_EQ(blocks->raw_UnmapBlock(&stranger), E_INVALIDARG);
  EXPECT_EQ(buffer->raw_Unmap(nullptr), E_INVALIDARG);
}

TEST_F(RasterMMTest, MappingsThatAreNotBuffersAreRefused) {
  const struct {
    const char* what;
    // 16 bytes cannot hold the header, so the size has to be checked before any field is read. The
    // two larger mappings get past that and must fail on their contents.
    DWORD size;
    uint32_t magic;  // written at the start (0: left zero)
  } cases[] = {
      {"smaller than a header", 16, 0}, {"never initialised", 1 << 20, 0}, {"another magic", 1 << 20, 0x12345678}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a name of its own, so that none of them can meet the mapping of another.
    std::wstring name = L"Global\\Foreign" + std::to_wstring(n++);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, c.size, name.c_str());
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<uint32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    view[0] = c.magic;
    IVBufferPtr buffer;
    ASSERT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
    CComBSTR text(name.c_str());
    // The mapping and its view stay open until both calls are done, since the name lasts only
    // while something holds it.
    EXPECT_EQ(buffer->raw_Open(text), RASTERMM_E_BADSEGMENT) << c.what;
    // A create with a name already in use joins what is there. It must not write a new header over
    // memory that somebody else laid out.
    EXPECT_EQ(buffer->raw_Create(4096, text), RASTERMM_E_BADSEGMENT) << c.what << " (joined by a create)";
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  }
}

// The fixed header, damaged at random: whatever the check lets through lies inside the
// segment.
TEST(RasterSegmentHeader, DamagedHeadersAreRefusedOrLieInsideTheSegment) {
  constexpr uint64_t kDataBytes = 8192;
  SegmentHeader layout = SegmentLayoutFor(kDataBytes);
  // The check refuses a header without this value, so the layout needs it before it can serve as
  // the good starting point.
  layout.magic = kSegmentMagic;
  // The buffer is exactly as long as the layout says, because the check compares the length it is
  // given with segmentBytes.
  std::vector<BYTE> segment(layout.segmentBytes);
  std::memcpy(segment.data(), &layout, sizeof layout);
  ASSERT_EQ(CheckSegmentHeader(segment.data(), segment.size()), S_OK) << "the layout itself";
  EXPECT_EQ(CheckSegmentHeader(segment.data(), segment.size() - 1), RASTERMM_E_BADSEGMENT) << "a shorter mapping";
  EXPECT_EQ(CheckSegmentHeader(segment.data(), 8), RASTERMM_E_BADSEGMENT) << "a mapping shorter than a header";

  // Edges of the layout and values that wrap. The last one is 2^64 - 8192: added to 8192 it gives
  // 0, so a check that adds offset and size would be misled.
  const uint64_t interesting[] = {0,
                                  1,
                                  7,
                                  8,
                                  63,
                                  64,
                                  4095,
                                  4096,
                                  kDataBytes,
                                  layout.dataOffset,
                                  layout.segmentBytes,
                                  layout.segmentBytes + 1,
                                  0xFFFFFFFFull,
                                  1ull << 63,
                                  ~0ull,
                                  ~0ull - kDataBytes + 1};
  // Damage stays in the fields before the lock, so restoring these bytes alone is enough to begin
  // each run from a good header.
  const size_t fixedBytes = offsetof(SegmentHeader, lock);
  // The seed is fixed, so a run number in a failure message leads to the same damage again.
  std::mt19937_64 random(20261216);
  int accepted = 0;
  for (int run = 0; run < 20000; ++run) {
    std::memcpy(segment.data(), &layout, fixedBytes);
    // One to three damages, because fields are checked against each other and two wrong ones might
    // agree.
    int damages = 1 + static_cast<int>(random() % 3);
    for (int d = 0; d < damages; ++d) {
      if (random() % 2) {
        segment[random() % fixedBytes] = static_cast<BYTE>(random());
      } else {
        // Rounding to a multiple of 8 replaces a whole 64-bit field or two neighbouring 32-bit
        // ones, which random single bytes would hardly ever do with a telling value.
        size_t at = (random() % (fixedBytes / 8)) * 8;
        uint64_t value = interesting[random() % std::size(interesting)];
        std::memcpy(segment.data() + at, &value, sizeof value);
      }
    }
    // A refusal is always a fair answer here. Only accepted headers have to prove that their parts
    // fit.
    if (CheckSegmentHeader(segment.data(), segment.size()) != S_OK) continue;
    ++accepted;
    SegmentHeader seen;
    std::memcpy(&seen, segment.data(), fixedBytes);
    ASSERT_EQ(seen.magic, kSegmentMagic) << "run " << run;
    ASSERT_EQ(seen.segmentBytes, segment.size()) << "run " << run;
    ASSERT_GE(seen.tableOffset, sizeof(SegmentHeader)) << "run " << run;
    ASSERT_LE(seen.tableCapacity, kTableCapacity) << "run " << run;
    // The capacity is widened before it is multiplied, so that the product cannot wrap in 32 bits
    // and hide a table that runs into the data.
    ASSERT_LE(seen.tableOffset + uint64_t{seen.tableCapacity} * sizeof(BlockEntry), seen.dataOffset) << "run " << run;
    ASSERT_LE(seen.dataOffset, segment.size()) << "run " << run;
    // Written as a subtraction because a sum could wrap. The line before has shown that dataOffset
    // is not past the end, so the difference cannot go below zero.
    ASSERT_LE(seen.dataBytes, segment.size() - seen.dataOffset) << "run " << run;
    ASSERT_GE(seen.dataBytes, 1u) << "run " << run;
  }
  // Guards the test itself: if each header were refused, none of the checks above would ever have
  // run.
  EXPECT_GT(accepted, 0) << "some damages are harmless (padding, a smaller data area)";
}

// The table of a live buffer, damaged at random by "another process": every operation either
// fails or stays inside the data area.
TEST_F(RasterMMTest, DamagedTablesAreRefusedOrStayInsideTheData) {
  constexpr ULONGLONG kData = 4 * 4096;
  IVBufferPtr buffer = NewBuffer(L"Global\\Damaged", kData);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  ASSERT_EQ(blocks->raw_Allocate(4096, 4), S_OK);
  IRasterBlockDescriptorPtr descriptor(blocks);
  BYTE* data = nullptr;
  // The whole data area, mapped by this process. The regions handed out later are compared with
  // this address, so it has to stay mapped until the end.
  ASSERT_EQ(buffer->raw_Map(0, kData, &data), S_OK);

  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Global\\Damaged");
  ASSERT_NE(mapping, nullptr);
  // A second view of the same memory stands in for the other process: what is written through it
  // shows at once in the objects under test.
  auto* base = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(base, nullptr);
  auto* header = reinterpret_cast<SegmentHeader*>(base);
  // The table part: the header's fields after the lock and the first entries.
  const size_t tableStart = offsetof(SegmentHeader, blockSize);
  const size_t entriesStart = header->tableOffset;
  // One entry more than the four blocks, so that damage also reaches the entry behind the last
  // block in use.
  const size_t entriesBytes = 5 * sizeof(BlockEntry);
  std::vector<BYTE> savedHeader(base + tableStart, base + sizeof(SegmentHeader));
  std::vector<BYTE> savedEntries(base + entriesStart, base + entriesStart + entriesBytes);
  // Values next to the real block count of 4, block size of 4096 and data size, and some far
  // outside them.
  const uint64_t interesting[] = {0, 1, 3, 4, 5, 4095, 4096, 4097, kData, kData + 1, 0xFFFFFFFFull, ~0ull, 1ull << 40};

  std::mt19937_64 random(1612);
  int refused = 0;
  for (int run = 0; run < 3000; ++run) {
    // Each run starts from the good table. The entries are restored too, because the widths put
    // below are written into them.
    std::memcpy(base + tableStart, savedHeader.data(), savedHeader.size());
    std::memcpy(base + entriesStart, savedEntries.data(), savedEntries.size());
    uint64_t value = interesting[random() % std::size(interesting)];
    if (random() % 2) {
      size_t at = tableStart + (random() % ((sizeof(SegmentHeader) - tableStart) / 4)) * 4;
      // Only four bytes are copied, for 32-bit fields. On a little-endian machine 1 << 40 arrives
      // as 0 this way and ~0 as 0xFFFFFFFF.
      std::memcpy(base + at, &value, 4);
    } else {
      size_t at = entriesStart + (random() % (entriesBytes / 8)) * 8;
      std::memcpy(base + at, &value, 8);
    }
    HRESULT first = blocks->raw_FirstBlock();
    // Up to five steps, one more than there are blocks, so a damaged block count can lead the walk
    // past the real end.
    for (int step = 0; step < 5; ++step) {
      ULONGLONG capacity = 0;
      HRESULT hr = blocks->raw_GetCapacity(&capacity);
      refused += FAILED(hr);
      BYTE* region = nullptr;
      // Offsets reach 4999 and counts 5000, so ranges fall both inside and outside a block of 4096
      // bytes.
      ULONGLONG offset = random() % 5000, count = 1 + random() % 5000;
      if (SUCCEEDED(blocks->raw_MapBlock(offset, count, &region))) {
        ASSERT_GE(region, data) << "run " << run;
        ASSERT_LE(region + count, data + kData) << "run " << run;
        // Writing both ends shows that the region is really mapped and not only a pointer with a
        // plausible value.
        region[0] = region[count - 1] = 0x5A;  // inside the data area: harmless
        EXPECT_EQ(blocks->raw_UnmapBlock(region), S_OK);
      }
      LONG width = 0;
      // The results of these calls are ignored: with a damaged table they may fail or succeed, but
      // they must not touch memory outside the segment.
      descriptor->raw_GetWidth(&width);
      descriptor->raw_PutWidth(static_cast<LONG>(run));
      ULONGLONG filled = 0;
      blocks->raw_GetFilled(&filled);
      // The two numbers can be compared only if the capacity was read. If the fill level was
      // refused, it is 0 and passes.
      if (SUCCEEDED(hr)) {
        ASSERT_LE(filled, capacity) << "run " << run;
      }
      // At least one step is done even if the first block was refused, so operations without a
      // good current block are tried as well.
      if (FAILED(first) || blocks->raw_NextBlock() != S_OK) break;
    }
  }
  EXPECT_GT(refused, 0) << "some damages are seen";
  // Mended before the views go, so the calls that follow, and the release of the objects, find a
  // good table.
  std::memcpy(base + tableStart, savedHeader.data(), savedHeader.size());
  std::memcpy(base + entriesStart, savedEntries.data(), savedEntries.size());
  EXPECT_EQ(blocks->raw_FirstBlock(), S_OK) << "a mended table works again";
  UnmapViewOfFile(base);
  CloseHandle(mapping);
  EXPECT_EQ(buffer->raw_Unmap(data), S_OK);
}

TEST_F(RasterMMTest, WrappersRaiseFailuresAsComErrorsAndPassOtherAnswers) {
  IVBufferPtr buffer = NewBuffer(L"Global\\Wrapped", 2048);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  IRasterBlocksPtr empty = NewBlocks(NewBuffer(L"Global\\WrappedEmpty", 64));
  IRasterReservePtr reserve(blocks);
  const struct {
    const char* what;
    // The cases share the objects above by reference and run in the order of the table. NextBlock
    // has to come before a walk begins, and the last case needs the 1024-byte block that the walk
    // leaves current.
    std::function<void()> call;
    HRESULT raised;  // S_OK: nothing raised
  } cases[] = {
      {"a map past the buffer", [&] { buffer->Map(0, 2049); }, E_BOUNDS},
      {"an open of a missing buffer", [&] { buffer->Open(L"Global\\Missing"); },
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"a next block before the first", [&] { blocks->NextBlock(); }, E_UNEXPECTED},
      {"a layout that does not fit", [&] { blocks->Allocate(2048, 2); }, E_OUTOFMEMORY},
      {"no first block is no failure", [&] { EXPECT_EQ(empty->FirstBlock(), S_FALSE); }, S_OK},
      {"a layout and a walk",
       [&] {
         blocks->Allocate(1024, 2);
         EXPECT_EQ(blocks->FirstBlock(), S_OK);
         // Passes the capacity of 1024 on as the fill level, so the wrappers hand back plain
         // values where the raw methods use out pointers.
         blocks->SetFilled(blocks->GetCapacity());
         EXPECT_EQ(blocks->GetFilled(), 1024u);
         EXPECT_EQ(blocks->NextBlock(), S_OK);
         // S_FALSE has to come back as a return value. If the wrapper raised it, an ordinary loop
         // over the blocks would end in an exception.
         EXPECT_EQ(blocks->NextBlock(), S_FALSE);
         reserve->SetMinimumRoom(128);
         EXPECT_EQ(reserve->GetReserve(), 128u);
         EXPECT_EQ(IVBufferNamePtr(blocks->GetBuffer())->GetBufferName(), L"Global\\Wrapped");
       },
       S_OK},
      {"a block filled past its capacity", [&] { blocks->SetFilled(1025); }, E_BOUNDS},
  };
  for (const auto& c : cases) {
    // Reset for each case, so that S_OK afterwards means that nothing was raised.
    HRESULT raised = S_OK;
    try {
      c.call();
    } catch (const _com_error& error) {
      raised = error.Error();
    }
    EXPECT_EQ(raised, c.raised) << c.what;
  }
}


#ifdef MADV_POPULATE_WRITE
// Whether the page at the address is in this process's page table (untouched by this test).
bool PageInTable(const void* address) {
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  uint64_t entry = 0;
  const long page = sysconf(_SC_PAGESIZE);
  // The kernel's file holds one 8-byte entry for each page. With pages of 4096 bytes, address
  // 0x7000 is page 7 and its entry starts at byte 56.
  const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / static_cast<uintptr_t>(page) * sizeof entry);
  const bool read = pagemap >= 0 && pread(pagemap, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry);
  if (pagemap >= 0) close(pagemap);
  // Bit 63 of an entry says that the page is present. If the file cannot be opened or read, the
  // answer is false and the test using it fails.
  return read && (entry >> 63) != 0;
}

// A writer that maps blocks one after another finds each block's pages present before it
// writes them: a megabyte at a time is made present, and a block past it makes the next one so.
TEST_F(RasterMMTest, BlocksMappedOneAfterAnotherHaveTheirPagesPresentBeforeTheyAreWritten) {
  constexpr ULONGLONG kBlock = 0x40000;
  // Four blocks of 0x40000 bytes make a megabyte, so the walk crosses into a new one at blocks 4
  // and 8.
  constexpr ULONG kBlocks = 12;  // three megabytes
  IVBufferPtr buffer = NewBuffer(L"Global\\PreparedBlocks", kBlock * kBlocks);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  ASSERT_TRUE(blocks);
  ASSERT_EQ(blocks->raw_Allocate(kBlock, kBlocks), S_OK);
  ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
  for (ULONG index = 0; index < kBlocks; ++index) {
    BYTE* data = nullptr;
    ASSERT_EQ(blocks->raw_MapBlock(0, kBlock, &data), S_OK);
    ASSERT_NE(data, nullptr);
    for (ULONGLONG at = 0; at < kBlock; at += 0x1000) {
      // Has to be asked before the memset below, which would make the pages present by writing
      // them.
      ASSERT_TRUE(PageInTable(data + at)) << "block " << index << ", byte " << at;
    }
    std::memset(data, static_cast<int>(index), kBlock);
    EXPECT_EQ(blocks->raw_UnmapBlock(data), S_OK);
    // The last block has no next one, and NextBlock would answer S_FALSE there.
    if (index + 1 < kBlocks) {
      ASSERT_EQ(blocks->raw_NextBlock(), S_OK);
    }
  }
}
#endif

}  // namespace
// A descriptor keeps the last page text handed to it, whatever came before: a shorter text after
// a longer one, one with a null inside, an empty one and none.
TEST_F(RasterMMTest, ADescriptorGivesBackTheLastTextItWasGiven) {
  IRasterBlockDescriptorPtr descriptor;
  ASSERT_EQ(descriptor.CreateInstance(CLSID_RasterBlockDescriptor), S_OK);
  // Returns the text and says apart from it whether the pointer was null, since an empty text and
  // no text look the same as a wstring.
  const auto metadata = [&](bool* isNull) {
    BSTR xml = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(descriptor->raw_GetMetadata(&xml), S_OK);
    *isNull = xml == nullptr;
    // The length is taken from the BSTR, because a search for the end would cut "<A/>\0<B/>" down
    // to its first 4 characters.
    std::wstring text = xml ? std::wstring(xml, SysStringLen(xml)) : std::wstring();
    // Each get hands out a string that the caller has to free.
    SysFreeString(xml);
    return text;
  };
  bool isNull = false;
  EXPECT_EQ(metadata(&isNull), L"");
  EXPECT_TRUE(isNull) << "none before the first";
  const struct {
    const char* name;
    // The text with a null inside is given its length of 9, which is 4 + 1 + 4. Without it the
    // wstring would end at the null.
    std::wstring text;
    bool null;
  } steps[] = {
      {"a page's text", L"<Operation><Result>" + std::wstring(5000, L'x') + L"</Result></Operation>", false},
      {"a shorter one after it", L"<Operation/>", false},
      {"a null inside", std::wstring(L"<A/>\0<B/>", 9), false},
      {"an empty one", L"", false},
      {"none", L"", true},
      {"a text again", L"<Operation n=\"2\"/>", false},
  };
  // One descriptor goes through all steps in this order, so each text meets what the step before
  // left behind.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    CComBSTR given;
    // A length of 0 still allocates a BSTR, so the empty text is passed as a pointer that is not
    // null. Attach takes the string over without copying it, and in the step named "none" the
    // pointer stays null.
    if (!step.null) given.Attach(SysAllocStringLen(step.text.data(), static_cast<UINT>(step.text.size())));
    ASSERT_EQ(descriptor->raw_PutMetadata(given), S_OK);
    EXPECT_EQ(metadata(&isNull), step.text);
    // The descriptor has to keep an empty text and no text apart, although both have length 0.
    EXPECT_EQ(isNull, step.null);
  }
}

}  // namespace lmn45::rastermm::testing
