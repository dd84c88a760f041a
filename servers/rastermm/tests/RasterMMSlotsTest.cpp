// Every slot that the HAL service and the in-process HAL call, reached through the vtable at
// its position, on objects made through the registry.
#include <cstring>
#include <vector>

#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/testing/TestCancelCheck.h"
#include "servers/rastermm/tests/RasterMMFixture.h"

namespace lmn45::rastermm::testing {
namespace {

using Getter = HRESULT (IRasterBlockDescriptor::*)(LONG*);

// The descriptor's properties: the slot of each put (its get is the slot before), the named
// getter, and the value of a fresh descriptor.
const struct {
  // Appears only in failure messages, to tell which row of the table broke.
  const char* name;
  // The get is derived as putSlot - 1, so Compression is put at 8 and read at 7. The numbers skip
  // 51, 52, 55 and 56, which belong to no property here and are called on their own further down.
  int putSlot;
  Getter getter;
  // What a get must answer before the first put: -1 for some properties and 0 for others, so a
  // changed default in the descriptor has to be changed here too.
  LONG fresh;
} kDescriptorSlots[] = {
    {"Compression", 8, &IRasterBlockDescriptor::raw_GetCompression, -1},
    {"Pixels", 10, &IRasterBlockDescriptor::raw_GetPixels, -1},
    {"Interleave", 12, &IRasterBlockDescriptor::raw_GetInterleave, -1},
    {"Alignment", 14, &IRasterBlockDescriptor::raw_GetAlignment, -1},
    {"LineOrder", 16, &IRasterBlockDescriptor::raw_GetLineOrder, -1},
    {"PixelOrder", 18, &IRasterBlockDescriptor::raw_GetPixelOrder, -1},
    {"PixelGender", 20, &IRasterBlockDescriptor::raw_GetPixelGender, -1},
    {"BitOrder", 22, &IRasterBlockDescriptor::raw_GetBitOrder, -1},
    {"BytesPerLine", 24, &IRasterBlockDescriptor::raw_GetBytesPerLine, -1},
    {"Page", 26, &IRasterBlockDescriptor::raw_GetPage, -1},
    {"Image", 28, &IRasterBlockDescriptor::raw_GetImage, -1},
    {"Side", 30, &IRasterBlockDescriptor::raw_GetSide, -1},
    {"LineOffset", 32, &IRasterBlockDescriptor::raw_GetLineOffset, -1},
    {"NumberOfLines", 34, &IRasterBlockDescriptor::raw_GetNumberOfLines, -1},
    {"Left", 36, &IRasterBlockDescriptor::raw_GetLeft, 0},
    {"Top", 38, &IRasterBlockDescriptor::raw_GetTop, 0},
    {"Width", 40, &IRasterBlockDescriptor::raw_GetWidth, 0},
    {"Length", 42, &IRasterBlockDescriptor::raw_GetLength, 0},
    {"XResolution", 44, &IRasterBlockDescriptor::raw_GetXResolution, 0},
    {"YResolution", 46, &IRasterBlockDescriptor::raw_GetYResolution, 0},
    {"ErrorCode", 48, &IRasterBlockDescriptor::raw_GetErrorCode, 0},
    {"BoundaryCode", 50, &IRasterBlockDescriptor::raw_GetBoundaryCode, -1},
    {"BitsPerPixel", 54, &IRasterBlockDescriptor::raw_GetBitsPerPixel, -1},
    {"LinesPerSide", 58, &IRasterBlockDescriptor::raw_GetLinesPerSide, 0},
    {"SideOrder", 60, &IRasterBlockDescriptor::raw_GetSideOrder, 0},
};

// A value for property i that no other property has and no default equals.
LONG TestValue(size_t i) { return static_cast<LONG>(1000 + 17 * i); }

// Puts every property through its slot, then reads it back through the slot before and
// through the named getter.
void WalkDescriptorSlots(IRasterBlockDescriptor* descriptor, const char* which) {
  // The first pass needs a descriptor that nothing has written yet. Reading each default only
  // after the earlier properties were put also catches a put that spills into a later property.
  for (size_t i = 0; i < std::size(kDescriptorSlots); ++i) {
    const auto& slot = kDescriptorSlots[i];
    // 12345 is neither a default nor a test value, which run from 1000 to 1408, so a get that
    // reports S_OK without writing its answer is noticed.
    LONG fresh = 12345;
    EXPECT_EQ(CallSlot(descriptor, slot.putSlot - 1, &fresh), S_OK) << which << " " << slot.name;
    EXPECT_EQ(fresh, slot.fresh) << which << " fresh " << slot.name;
    EXPECT_EQ(CallSlot(descriptor, slot.putSlot, TestValue(i)), S_OK) << which << " " << slot.name;
  }
  // Reading back waits until all puts are done. Checked right after its own put, a property that a
  // later put overwrites would still look right.
  for (size_t i = 0; i < std::size(kDescriptorSlots); ++i) {
    const auto& slot = kDescriptorSlots[i];
    LONG bySlot = 0, byName = 0;
    EXPECT_EQ(CallSlot(descriptor, slot.putSlot - 1, &bySlot), S_OK) << which << " " << slot.name;
    // The call by name ties the slot number to the declared method: if the interface's order
    // shifts, slot and name reach different properties and the two values differ.
    EXPECT_EQ((descriptor->*slot.getter)(&byName), S_OK) << which << " " << slot.name;
    EXPECT_EQ(bySlot, TestValue(i)) << which << " " << slot.name;
    EXPECT_EQ(byName, TestValue(i)) << which << " " << slot.name;
  }
  // 56 takes the page's metadata, 55 (ours) reads it back.
  CComBSTR xml(L"<Operation><Result/></Operation>");
  // CallSlot is given only a position, so the argument types have to be right as passed. That is
  // why strings are cast to BSTR and numbers are spelled as ULONGLONG or ULONG throughout these
  // tests.
  EXPECT_EQ(CallSlot(descriptor, 56, static_cast<BSTR>(xml)), S_OK) << which;
  CComBSTR back;
  EXPECT_EQ(CallSlot(descriptor, 55, &back), S_OK) << which;
  EXPECT_EQ(back.View(), xml.View()) << which;
  // 51 must stay in the vtable as a slot that answers E_NOTIMPL, since removing it would move the
  // copy at 52 and the properties after it.
  EXPECT_EQ(CallSlot(descriptor, 51), E_NOTIMPL) << which;
}

// One object creates and fills a buffer, and a second one opens it by name and reads the bytes.
// The first object gives the buffer up only at the end, because the calls after that show what an
// object without a buffer answers.
TEST_F(RasterMMTest, VBufferSlots) {
  IVBufferPtr buffer;
  ASSERT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
  CComBSTR name(L"Global\\SlotsBuffer");
  // The size comes before the name, as in raw_Create.
  ASSERT_EQ(CallSlot(buffer.GetInterfacePtr(), 9, ULONGLONG{100000}, static_cast<BSTR>(name)), S_OK);
  CComBSTR answered;
  ASSERT_EQ(CallSlot(buffer.GetInterfacePtr(), 7, &answered), S_OK);
  EXPECT_EQ(answered.View(), name.View());
  ULONGLONG size = 0;
  ASSERT_EQ(CallSlot(buffer.GetInterfacePtr(), 13, &size), S_OK);
  // The size is the one asked for, not rounded up to pages: 100000 is no multiple of 4096.
  EXPECT_EQ(size, 100000u);
  BYTE* data = nullptr;
  ASSERT_EQ(CallSlot(buffer.GetInterfacePtr(), 11, ULONGLONG{0}, size, &data), S_OK);
  ASSERT_NE(data, nullptr);
  // Multiplying by 7 and keeping the low byte gives a pattern that repeats only after 256 bytes,
  // so data shifted by a few bytes would not match.
  for (ULONGLONG i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i * 7);
  EXPECT_EQ(CallSlot(buffer.GetInterfacePtr(), 12, data), S_OK);
  // The object has to know which addresses are still mapped, since the address alone was valid a
  // moment ago.
  EXPECT_EQ(CallSlot(buffer.GetInterfacePtr(), 12, data), E_INVALIDARG) << "unmapped twice";

  // Another object opens it by name and sees the bytes; its name interface answers at 17.
  IVBufferPtr opened;
  ASSERT_EQ(opened.CreateInstance(CLSID_VBuffer), S_OK);
  // Opened while the first object still holds the buffer, so the name is in use.
  ASSERT_EQ(CallSlot(opened.GetInterfacePtr(), 8, static_cast<BSTR>(name)), S_OK);
  BYTE* seen = nullptr;
  ASSERT_EQ(CallSlot(opened.GetInterfacePtr(), 11, ULONGLONG{0}, ULONGLONG{100000}, &seen), S_OK);
  // The last byte shows that the view reaches the full size. 99999 * 7 is 699993, whose low byte
  // is 0x59.
  EXPECT_EQ(seen[99999], static_cast<BYTE>(99999 * 7));
  EXPECT_EQ(seen[12345], static_cast<BYTE>(12345 * 7));
  EXPECT_EQ(CallSlot(opened.GetInterfacePtr(), 12, seen), S_OK);
  // This asks the opened object itself for its other interface, so the name it answers is that of
  // the buffer just opened.
  IVBufferNamePtr nameFace(opened);
  ASSERT_TRUE(nameFace);
  CComBSTR viaName;
  EXPECT_EQ(CallSlot(nameFace.GetInterfacePtr(), 17, &viaName), S_OK);
  EXPECT_EQ(viaName.View(), name.View());
  // The ten slots before 17 only hold their places. They must exist and answer E_NOTIMPL, or the
  // name getter would sit at another position.
  for (int unused = 7; unused <= 16; ++unused) EXPECT_EQ(CallSlot(nameFace.GetInterfacePtr(), unused), E_NOTIMPL);

  // 10 (ours) lets the buffer go; the object then holds none.
  EXPECT_EQ(CallSlot(buffer.GetInterfacePtr(), 10), S_OK);
  CComBSTR gone;
  EXPECT_EQ(CallSlot(buffer.GetInterfacePtr(), 7, &gone), E_UNEXPECTED);
  // One byte at offset 0 would be a good range in any buffer, so the refusal comes from holding
  // none.
  EXPECT_EQ(CallSlot(buffer.GetInterfacePtr(), 11, ULONGLONG{0}, ULONGLONG{1}, &seen), E_UNEXPECTED);
}

// The order of calls matters: attach at 15, lay out at 7, go to the first block at 9, then work on
// the current block and step with 10. The later parts rely on the walk having ended on block 2.
TEST_F(RasterMMTest, RasterBlocksSlots) {
  // Three blocks of 4096 bytes fill this buffer exactly, which lets the whole of it be checked
  // afterwards.
  IVBufferPtr buffer = NewBuffer(L"Global\\SlotsBlocks", 3 * 4096);
  IRasterBlocksPtr blocks;
  ASSERT_EQ(blocks.CreateInstance(CLSID_RasterBlocks), S_OK);
  void* b = blocks.GetInterfacePtr();
  // Attaching comes before the layout, because a layout without a buffer makes one of its own.
  ASSERT_EQ(CallSlot(b, 15, static_cast<IUnknown*>(buffer.GetInterfacePtr())), S_OK);
  ASSERT_EQ(CallSlot(b, 7, ULONGLONG{4096}, ULONG{3}), S_OK);
  ULONG count = 0;
  EXPECT_EQ(CallSlot(b, 8, &count), S_OK);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(CallSlot(b, 9), S_OK);
  for (ULONG block = 0; block < 3; ++block) {
    // 99 is no index of this layout, so an index left unwritten fails the comparison.
    ULONG index = 99;
    EXPECT_EQ(CallSlot(b, 11, &index), S_OK);
    EXPECT_EQ(index, block);
    ULONGLONG capacity = 0;
    EXPECT_EQ(CallSlot(b, 16, &capacity), S_OK);
    EXPECT_EQ(capacity, 4096u);
    BYTE* region = nullptr;
    // The offset counts from the start of the current block, not of the buffer: in block 1 this
    // region begins at byte 4096 + 1000 = 5096.
    ASSERT_EQ(CallSlot(b, 12, ULONGLONG{1000}, ULONGLONG{96}, &region), S_OK);
    std::memset(region, 0x40 + static_cast<int>(block), 96);
    EXPECT_EQ(CallSlot(b, 13, region), S_OK);
    // 1096 is the end of the region just written, 1000 + 96, measured from the block's start.
    EXPECT_EQ(CallSlot(b, 18, ULONGLONG{1096}), S_OK);
    ULONGLONG filled = 0;
    EXPECT_EQ(CallSlot(b, 17, &filled), S_OK);
    EXPECT_EQ(filled, 1096u);
    LONG boundary = 0;
    EXPECT_EQ(CallSlot(b, 19, &boundary), S_OK);
    EXPECT_EQ(boundary, -1) << "no boundary yet";
    // The last block gets another code than the first two, so a boundary kept once for all blocks
    // would be told apart from one kept for each.
    EXPECT_EQ(CallSlot(b, 20, static_cast<LONG>(block == 2 ? 6 : 1)), S_OK);
    EXPECT_EQ(CallSlot(b, 19, &boundary), S_OK);
    EXPECT_EQ(boundary, block == 2 ? 6 : 1);
    // Stepping past the last block answers S_FALSE, which SUCCEEDED accepts. A caller has to
    // compare with S_OK to find the end.
    EXPECT_EQ(CallSlot(b, 10), block < 2 ? S_OK : S_FALSE);
  }
  ULONG index = 0;
  EXPECT_EQ(CallSlot(b, 11, &index), S_OK);
  EXPECT_EQ(index, 2u) << "the last block stays current";

  // The blocks lie one after the other in the buffer.
  BYTE* whole = nullptr;
  // Mapped through the buffer object, not the blocks object, so the offsets below are the buffer's
  // own.
  ASSERT_EQ(buffer->raw_Map(0, 3 * 4096, &whole), S_OK);
  for (int block = 0; block < 3; ++block) {
    // For block 2 this reads byte 2 * 4096 + 1000 = 9192 and expects 0x42.
    EXPECT_EQ(whole[block * 4096 + 1000], 0x40 + block);
    EXPECT_EQ(whole[block * 4096 + 1095], 0x40 + block);
    EXPECT_EQ(whole[block * 4096 + 1096], 0) << "past the mapped region";
  }
  EXPECT_EQ(buffer->raw_Unmap(whole), S_OK);

  // 14: the buffer, answering VBuffer and the name interface.
  IUnknown* attached = nullptr;
  ASSERT_EQ(CallSlot(b, 14, &attached), S_OK);
  // The false makes the pointer take over the reference that the call handed out. Adding another
  // would leak the buffer.
  IUnknownPtr held(attached, false);
  IVBufferPtr asBuffer(held);
  IVBufferNamePtr asName(held);
  ASSERT_TRUE(asBuffer);
  ASSERT_TRUE(asName);
  CComBSTR name;
  EXPECT_EQ(asName->raw_GetBufferName(&name), S_OK);
  EXPECT_EQ(name.View(), L"Global\\SlotsBlocks");

  // Attaching the buffer again (as a source module does after a page) keeps the blocks.
  ASSERT_EQ(CallSlot(b, 15, static_cast<IUnknown*>(asBuffer.GetInterfacePtr())), S_OK);
  EXPECT_EQ(CallSlot(b, 8, &count), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(CallSlot(b, 11, &index), S_OK);
  // The position survives as well: a caller that attaches the same buffer again goes on at block 2
  // without a new FirstBlock.
  EXPECT_EQ(index, 2u);

  // 23 and 26: front and back background data, read back at 24 and 27.
  BYTE front[5] = {1, 2, 3, 4, 5}, back[3] = {9, 8, 7};
  EXPECT_EQ(CallSlot(b, 23, front, ULONG{5}), S_OK);
  EXPECT_EQ(CallSlot(b, 26, back, ULONG{3}), S_OK);
  front[0] = back[0] = 0;  // the object keeps copies
  BYTE* kept = nullptr;
  ULONG keptCount = 0;
  // The bytes are compared through a vector built at once, before the next call reuses the
  // variables, and nothing is freed here.
  EXPECT_EQ(CallSlot(b, 24, &kept, &keptCount), S_OK);
  EXPECT_EQ(std::vector<BYTE>(kept, kept + keptCount), (std::vector<BYTE>{1, 2, 3, 4, 5}));
  EXPECT_EQ(CallSlot(b, 27, &kept, &keptCount), S_OK);
  EXPECT_EQ(std::vector<BYTE>(kept, kept + keptCount), (std::vector<BYTE>{9, 8, 7}));
  for (int unused : {21, 22, 25}) EXPECT_EQ(CallSlot(b, unused), E_NOTIMPL) << unused;
}

TEST_F(RasterMMTest, ReserveSlots) {
  IVBufferPtr buffer = NewBuffer(L"Global\\SlotsReserve", 8192);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  // This is the blocks object under another interface, whose own methods start again at slot 7.
  IRasterReservePtr reserve(blocks);
  ASSERT_TRUE(reserve) << "RasterBlocks answers the reserve interface";
  ULONG value = 99;
  EXPECT_EQ(CallSlot(reserve.GetInterfacePtr(), 8, &value), S_OK);
  EXPECT_EQ(value, 0u);
  // 12000 is more than the 8192 bytes of the buffer and is still accepted: the reserve is a number
  // kept with the buffer, not a range inside it.
  EXPECT_EQ(CallSlot(reserve.GetInterfacePtr(), 7, ULONG{2 * 6000}), S_OK);
  EXPECT_EQ(CallSlot(reserve.GetInterfacePtr(), 8, &value), S_OK);
  EXPECT_EQ(value, 12000u);
  // The reserve is the buffer's: a second object over it answers the same.
  IRasterReservePtr other(NewBlocks(buffer));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->raw_GetReserve(&value), S_OK);
  EXPECT_EQ(value, 12000u);
}

TEST_F(RasterMMTest, DescriptorSlotsOfTheWorkingDescriptorAndOfTheCurrentBlock) {
  IRasterBlockDescriptorPtr working;
  ASSERT_EQ(working.CreateInstance(CLSID_RasterBlockDescriptor), S_OK);
  // This leaves the test values in the working descriptor, which the copy into block 1 later
  // depends on.
  WalkDescriptorSlots(working, "working");

  IVBufferPtr buffer = NewBuffer(L"Global\\SlotsDescriptor", 2 * 512);
  IRasterBlocksPtr blocks = NewBlocks(buffer);
  ASSERT_EQ(blocks->raw_Allocate(512, 2), S_OK);
  ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
  // Asked for once and used for both blocks: the pointer follows the current block, so moving to
  // another block changes what it reads and writes.
  IRasterBlockDescriptorPtr current(blocks);
  ASSERT_TRUE(current) << "RasterBlocks answers the descriptor of its current block";
  WalkDescriptorSlots(current, "block 0");

  // The next block has a descriptor of its own; 52 copies the working one into it.
  ASSERT_EQ(blocks->raw_NextBlock(), S_OK);
  LONG width = 0;
  EXPECT_EQ(current->raw_GetWidth(&width), S_OK);
  EXPECT_EQ(width, 0) << "block 1 is fresh";
  // The working descriptor and block 0 hold the same values after their walks. A width of 4242
  // sets them apart, so a copy taken from block 0 would be noticed.
  ASSERT_EQ(working->raw_PutWidth(4242), S_OK);
  ASSERT_EQ(CallSlot(current.GetInterfacePtr(), 52, static_cast<IUnknown*>(working.GetInterfacePtr())), S_OK);
  for (size_t i = 0; i < std::size(kDescriptorSlots); ++i) {
    LONG copied = 0;
    Getter getter = kDescriptorSlots[i].getter;
    EXPECT_EQ((current.GetInterfacePtr()->*getter)(&copied), S_OK);
    // Put slot 40 is Width, the one property changed since the walk. The others must arrive with
    // the values the walk gave them.
    EXPECT_EQ(copied, kDescriptorSlots[i].putSlot == 40 ? 4242 : TestValue(i)) << kDescriptorSlots[i].name;
  }
  // Block 0 kept its own values.
  ASSERT_EQ(blocks->raw_FirstBlock(), S_OK);
  EXPECT_EQ(current->raw_GetWidth(&width), S_OK);
  // Width is row 16 of the table, so its value is 1000 + 17 * 16 = 1272.
  EXPECT_EQ(width, TestValue(16));

  // A copy from something that is no descriptor is refused and changes nothing.
  EXPECT_EQ(current->raw_CopyFrom(buffer), E_NOINTERFACE);
  EXPECT_EQ(current->raw_CopyFrom(nullptr), E_POINTER);
  EXPECT_EQ(current->raw_GetWidth(&width), S_OK);
  EXPECT_EQ(width, TestValue(16));
}

TEST(DescriptorCoding, MetadataTextsAndTheirCodes) {
  // Each row goes from text to code, and back as well when the text is listed for its property. A
  // code of -1 stands for a text that is not known.
  const struct {
    const wchar_t* path;
    const wchar_t* text;
    LONG code;
  } cases[] = {
      {L"/Result/Format/Compression", L"None", 0},
      {L"/Result/Format/Compression", L"JPG", 1},
      {L"/Result/Format/Compression", L"Group4", 2},
      {L"/Result/Format/Compression", L"jpg", -1},
      {L"/Result/Format/Pixels", L"RGB", 0},
      {L"/Result/Format/Pixels", L"BGR", 1},
      {L"/Result/Format/Pixels", L"SingleChannel", 2},
      {L"/Result/Format/Pixels", L"", -1},
      {L"/Result/Format/Interleave", L"Pixel", 0},
      {L"/Result/Format/Interleave", L"Line", 1},
      {L"/Result/Format/Interleave", L"Planar", 2},
      {L"/Result/Format/Interleave", L"", 2},
      {L"/Result/Format/LineOrder", L"TopDown", 0},
      {L"/Result/Format/LineOrder", L"BottomUp", 1},
      {L"/Result/Format/PixelOrder", L"LeftRight", 0},
      {L"/Result/Format/PixelOrder", L"RightLeft", 1},
      {L"/Result/Format/PixelGender", L"BlackIsZero", 0},
      {L"/Result/Format/PixelGender", L"WhiteIsZero", 1},
      {L"/Result/Format/BitOrder", L"MSBFirst", 0},
      {L"/Result/Format/BitOrder", L"LSBFirst", 1},
      {L"/Result/Address/Side", L"Front", 0},
      {L"/Result/Address/Side", L"Back", 1},
      {L"/Result/Address/Side", L"Both", 2},
      {L"/Result/Address/Side", L"Front ", -1},
  };
  for (const auto& c : cases) {
    const CodedProperty* coded = nullptr;
    // The row's path picks the property, so a path changed in the table ends the test at the null
    // check below.
    for (const auto& property : kCodedProperties)
      if (std::wstring_view(property.metadataPath) == c.path) coded = &property;
    ASSERT_NE(coded, nullptr);
    // The match is exact: "jpg" and "Front " with its trailing space give -1. An empty text
    // depends on the property, being -1 for Pixels but 2 for Interleave.
    EXPECT_EQ(CodeOfText(*coded, c.text), c.code);
    // A listed text is what its code decodes to.
    const wchar_t* decoded = TextOfCode(*coded, c.code);
    // The way back is checked only for listed texts, because two texts can share a code:
    // Interleave answers 2 for both "Planar" and the empty text, and a code decodes to one text.
    bool listed = false;
    for (size_t i = 0; i < coded->textCount; ++i) listed = listed || std::wstring_view(coded->texts[i].text) == c.text;
    if (listed) {
      EXPECT_STREQ(decoded, c.text);
    }
  }
  // The rows above name eight different paths, so a coded property added to the table fails here
  // until it gets rows of its own.
  EXPECT_EQ(std::size(kCodedProperties), 8u);
}

TEST_F(RasterMMTest, CancelCheckSlot) {
  auto* check = new CTestCancelCheck;
  // The pointer takes over the reference from new, and the plain pointer beside it stays usable
  // for Answer and Asked as long as this one lives.
  IZELCancelCheckPtr held(check, false);
  const struct {
    bool cancel;
    HRESULT result;
    VARIANT_BOOL expected;
  } cases[] = {{false, S_OK, VARIANT_FALSE}, {true, S_OK, VARIANT_TRUE}, {true, E_FAIL, VARIANT_TRUE}};
  for (const auto& c : cases) {
    check->Answer(c.cancel, c.result);
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so an answer that was not written shows. The
    // third case expects one even though the call itself fails.
    VARIANT_BOOL answer = 7;
    EXPECT_EQ(CallSlot(held.GetInterfacePtr(), 13, &answer), c.result);
    EXPECT_EQ(answer, c.expected);
  }
  // One call for each case, so the count also shows that the failing call was counted.
  EXPECT_EQ(check->Asked(), 3);
  IZELCancelCheckPtr asked(IUnknownPtr(held.GetInterfacePtr()));
  EXPECT_TRUE(asked) << "found by its interface id";
}

}  // namespace
}  // namespace lmn45::rastermm::testing
