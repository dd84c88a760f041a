// One buffer, two processes: the client's blocks are seen by the service's objects over the
// same buffer, and what the service filled is seen by the client, exactly; a process that ends
// while it holds the segment's lock does not block the others.
#include <cstring>
#include <string>
#include <vector>

#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/RasterSegment.h"
#include "servers/rastermm/tests/RasterMMFixture.h"

namespace lmn45::rastermm::testing {
namespace {

using lmn45::testing::Child;
using lmn45::testing::Wide;

constexpr ULONG kBlocks = 3;
constexpr ULONGLONG kBlockSize = 8192;

// Depends on both the block and the position in it, so bytes landing in the wrong block or at the
// wrong offset show up. The cast keeps the low byte: block 2 at 30 gives 74 + 330 = 404, stored as
// 148.
BYTE PatternByte(ULONG block, ULONGLONG at) { return static_cast<BYTE>(block * 37 + at * 11); }
// Gives 8189, 7189 and 6189 bytes: a different length for each block, each short of the capacity
// so that an unwritten tail is left to check.
ULONGLONG FilledOf(ULONG block) { return kBlockSize - 1000 * block - 3; }
LONG BoundaryOf(ULONG block) { return block + 1 == kBlocks ? 6 : 1; }

// What the filling process writes into block i's descriptor, by the slot of each put (its
// get is the slot before).
struct Described {
  const char* name;
  int putSlot;
  LONG (*value)(ULONG block);
};
// CallSlot passes no type information, so each slot must really be a put that takes one LONG, with
// its get directly before it.
const Described kDescribed[] = {
    {"Compression", 8, [](ULONG) { return kCompressionJpg; }},
    {"Side", 30, [](ULONG i) { return static_cast<LONG>(i % 3); }},
    {"Width", 40, [](ULONG i) { return static_cast<LONG>(2480 + i); }},
    {"NumberOfLines", 34, [](ULONG i) { return static_cast<LONG>(10 * i + 1); }},
    {"ErrorCode", 48, [](ULONG i) { return i + 1 == kBlocks ? 0x8001 : 0; }},
    {"BoundaryCode", 50, [](ULONG i) { return BoundaryOf(i); }},
};

// The service's side of a read: opens the client's buffer by name, walks its blocks, fills
// each in two mapped regions, describes it through a working descriptor and sets its
// boundary. The exit code names the step that failed.
LMN45_CHILD_VERB(fill) {
  if (args.size() != 1 || CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 2;
  IVBufferPtr buffer;
  IRasterBlocksPtr blocks;
  IRasterBlockDescriptorPtr working;
  CComBSTR name(Wide(args[0]).c_str());
  if (buffer.CreateInstance(CLSID_VBuffer) != S_OK || buffer->raw_Open(name) != S_OK) return 3;
  if (blocks.CreateInstance(CLSID_RasterBlocks) != S_OK || blocks->raw_AttachBuffer(buffer) != S_OK) return 4;
  if (working.CreateInstance(CLSID_RasterBlockDescriptor) != S_OK) return 5;
  // These are further interfaces of the blocks object, so current follows the block that
  // FirstBlock and NextBlock select, while working is a separate object.
  IRasterBlockDescriptorPtr current(blocks);
  IRasterReservePtr reserve(blocks);
  if (!current || !reserve) return 6;
  if (blocks->raw_FirstBlock() != S_OK) return 7;
  for (ULONG block = 0;; ++block) {
    ULONGLONG capacity = 0;
    if (blocks->raw_GetCapacity(&capacity) != S_OK || capacity != kBlockSize) return 8;
    ULONGLONG filled = FilledOf(block), half = filled / 2;
    // The second region starts inside the block, which tests mapping at an offset. For block 0,
    // half is 4094: the regions cover bytes 0 to 4093 and 4094 to 8188.
    for (ULONGLONG start : {ULONGLONG{0}, half}) {
      ULONGLONG count = start == 0 ? half : filled - half;
      BYTE* region = nullptr;
      if (blocks->raw_MapBlock(start, count, &region) != S_OK || !region) return 9;
      for (ULONGLONG at = 0; at < count; ++at) region[at] = PatternByte(block, start + at);
      if (blocks->raw_UnmapBlock(region) != S_OK) return 10;
    }
    if (blocks->raw_SetFilled(filled) != S_OK) return 11;
    // The working descriptor is reused, so each property is put again for every block; one skipped
    // here would carry over the previous block's value.
    for (const auto& described : kDescribed)
      if (CallSlot(working.GetInterfacePtr(), described.putSlot, described.value(block)) != S_OK) return 12;
    if (current->raw_CopyFrom(working) != S_OK || blocks->raw_SetBoundary(BoundaryOf(block)) != S_OK) return 13;
    HRESULT next = blocks->raw_NextBlock();
    // S_FALSE means there is no further block; the last one stays current, which the parent checks
    // afterwards.
    if (next == S_FALSE) break;
    if (next != S_OK) return 14;
  }
  if (reserve->raw_SetMinimumRoom(2 * 7440) != S_OK) return 15;
  // The interfaces must be released before CoUninitialize; left to their destructors, they would
  // be released after it.
  buffer = nullptr;
  blocks = nullptr;
  working = nullptr;
  current = nullptr;
  reserve = nullptr;
  CoUninitialize();
  return 0;
}

TEST_F(RasterMMTest, BlocksAllocatedInOneProcessAreFilledInAnotherAndReadBackExactly) {
  const struct {
    const char* how;
    const wchar_t* name;  // null: the allocation makes a buffer of a fresh name
  } cases[] = {{"a buffer the client named", L"Global\\SharedRaster"}, {"a buffer of a fresh name", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // With no name the blocks object starts without a buffer, and raw_Allocate has to supply one.
    IVBufferPtr buffer = c.name ? NewBuffer(c.name, kBlocks * kBlockSize) : IVBufferPtr();
    IRasterBlocksPtr blocks = NewBlocks(buffer);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->raw_Allocate(kBlockSize, kBlocks), S_OK);
    IUnknown* attached = nullptr;
    ASSERT_EQ(blocks->raw_GetBuffer(&attached), S_OK);
    // The false hands over the reference that raw_GetBuffer returned without adding another, so
    // the temporary releases it.
    IVBufferNamePtr named(IUnknownPtr(attached, false));
    ASSERT_TRUE(named);
    CComBSTR name;
    ASSERT_EQ(named->raw_GetBufferName(&name), S_OK);
    if (c.name) {
      EXPECT_EQ(name.View(), c.name);
    }
    // Narrowing one character at a time is enough because both kinds of name are plain ASCII.
    std::string narrow(name.View().begin(), name.View().end());

    Child child({"fill", narrow});
    // The child has exited by now, so what is read below survives only in the segment this process
    // still holds.
    ASSERT_EQ(child.Wait(), 0) << "the filling process failed at its step";

    IRasterBlockDescriptorPtr current(blocks);
    ULONG index = 0;
    EXPECT_EQ(blocks->raw_GetCurrentBlock(&index), S_OK);
    // This process has not moved the current block; the 2 comes from the child's raw_NextBlock
    // calls.
    EXPECT_EQ(index, kBlocks - 1) << "the current block is the buffer's";
    ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
    for (ULONG block = 0; block < kBlocks; ++block) {
      ULONGLONG filled = 0;
      ASSERT_EQ(blocks->raw_GetFilled(&filled), S_OK);
      EXPECT_EQ(filled, FilledOf(block));
      BYTE* data = nullptr;
      // Maps the whole capacity rather than the filled part, so that the tail is checked to be
      // still zero: for block 2, bytes 6189 to 8191.
      ASSERT_EQ(blocks->raw_MapBlock(0, kBlockSize, &data), S_OK);
      ULONGLONG wrong = 0;
      for (ULONGLONG at = 0; at < kBlockSize; ++at) wrong += data[at] != (at < filled ? PatternByte(block, at) : 0);
      EXPECT_EQ(wrong, 0u) << "bytes of block " << block;
      EXPECT_EQ(blocks->raw_UnmapBlock(data), S_OK);
      for (const auto& described : kDescribed) {
        LONG value = 0;
        EXPECT_EQ(CallSlot(current.GetInterfacePtr(), described.putSlot - 1, &value), S_OK);
        EXPECT_EQ(value, described.value(block)) << "block " << block << " " << described.name;
      }
      LONG untouched = 0;
      EXPECT_EQ(current->raw_GetPage(&untouched), S_OK);
      EXPECT_EQ(untouched, -1) << "a property nobody put";
      LONG boundary = 0;
      EXPECT_EQ(blocks->raw_GetBoundary(&boundary), S_OK);
      EXPECT_EQ(boundary, BoundaryOf(block));
      EXPECT_EQ(blocks->raw_NextBlock(), block + 1 < kBlocks ? S_OK : S_FALSE);
    }
    IRasterReservePtr reserve(blocks);
    ULONG value = 0;
    EXPECT_EQ(reserve->raw_GetReserve(&value), S_OK);
    EXPECT_EQ(value, 2u * 7440);
  }
}

// Takes the segment's lock of the named buffer, says so through the named event, and waits
// to be killed.
LMN45_CHILD_VERB(hold_lock) {
  if (args.size() != 2) return 2;
  std::shared_ptr<RasterSegment> segment;
  if (RasterSegment::Open(Wide(args[0]), &segment) != S_OK) return 3;
  // The guard holds the lock while it is in scope. It has to be taken before the event is set, or
  // the parent could kill this process too early.
  RasterSegment::Table table = segment->Lock();
  if (table.Status() != S_OK) return 4;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(args[1]).c_str());
  if (!ready || !SetEvent(ready)) return 5;
  // Nobody sets this event; the timeout only keeps a child whose parent has gone from waiting
  // forever.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, 120000);
  return 6;
}

TEST_F(RasterMMTest, AProcessThatEndsHoldingTheLockDoesNotBlockTheBuffer) {
  IVBufferPtr buffer = NewBuffer(L"Global\\LockedRaster", 4096);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  ASSERT_EQ(blocks->raw_Allocate(1024, 4), S_OK);
  // Created before the child starts, because the child only opens the event by name and exits with
  // 5 if it is not there.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"Global\\LockedRasterReady");
  ASSERT_NE(ready, nullptr);
  Child child({"hold_lock", "Global\\LockedRaster", "Global\\LockedRasterReady"});
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the child never took the lock";
  child.Kill();
  // Were the lock still counted as held, the table access would give up after kTableLockMs with
  // RASTERMM_E_BADSEGMENT.
  EXPECT_EQ(blocks->raw_FirstBlock(), S_OK) << "the lock of the ended holder is taken over";
  ULONGLONG capacity = 0;
  EXPECT_EQ(blocks->raw_GetCapacity(&capacity), S_OK);
  EXPECT_EQ(capacity, 1024u);
  CloseHandle(ready);
}

}  // namespace
}  // namespace lmn45::rastermm::testing
