// IZELHAL::Read of the running service, called from this test process through COM, into raster
// blocks and a metadata buffer that this process made: the argument checks, simplex, duplex and
// JPEG pages in raster blocks of several sizes and up to each boundary, every descriptor value
// against the driver's block metadata in the Meta block, the Meta block read with a reader of
// the test's own, a paper jam, the background data and a metadata buffer that is too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "halsvc/tests/ScannerReadFixture.h"
#include "interfaces/ZelResults.h"
#include "platform/memory/FileMapping.h"
#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/RasterSegment.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/scan/PatternCheck.h"

namespace lmn45::halsvc::testing {
namespace {

using rastermm::DescriptorProperty;

constexpr LONG kBoundaryData = 1, kBoundaryEndOfSide = 2, kBoundaryEndOfPage = 3, kBoundaryEndOfJob = 6;
constexpr HRESULT kMetaBlockTooLarge = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

LONG Value(const ClientBlock& block, DescriptorProperty property) {
  return block.descriptor.at(static_cast<size_t>(property));
}

// The raster blocks' filled bytes shared out among the driver blocks of the Meta block, in
// reading order: the index of the first driver block of each raster block, and one past the
// last one at the end.
std::vector<size_t> DriverBlocksOfRasterBlocks(const std::vector<ClientBlock>& blocks,
                                               const std::vector<BlockResult>& results) {
  std::vector<size_t> starts;
  size_t next = 0;
  for (const ClientBlock& block : blocks) {
    starts.push_back(next);
    ULONGLONG bytes = 0;
    while (bytes < block.filled && next < results.size() && !results[next].Has(L"ErrorCode"))
      bytes += static_cast<ULONGLONG>(results[next++].Number(L"Address/NumberOfBytes", 0));
    EXPECT_EQ(bytes, block.filled) << "raster block " << starts.size() - 1;
  }
  starts.push_back(next);
  return starts;
}

// Every descriptor value of every raster block against the driver metadata of the blocks it
// holds: the last driver block's values, the first one's LineOffset, the sum of their lines
// (unknown when any has none), no error, and the boundary the raster block carries.
void ExpectDescriptorsFromMetadata(const std::vector<ClientBlock>& blocks, const std::vector<BlockResult>& results) {
  const std::vector<size_t> starts = DriverBlocksOfRasterBlocks(blocks, results);
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "raster block " << i);
    const ClientBlock& block = blocks[i];
    ASSERT_LT(starts[i], starts[i + 1]) << "a raster block without driver blocks";
    const BlockResult& first = results[starts[i]];
    const BlockResult& last = results[starts[i + 1] - 1];
    for (const rastermm::CodedProperty& coded : rastermm::kCodedProperties) {
      std::wstring path = std::wstring(coded.metadataPath).substr(std::wstring(L"/Result/").size());
      EXPECT_EQ(Value(block, coded.property), rastermm::CodeOfText(coded, last.Text(path)))
          << std::string(path.begin(), path.end());
    }
    struct Numeric {
      DescriptorProperty property;
      const wchar_t* path;
      long fallback;
    };
    const Numeric numerics[] = {
        {DescriptorProperty::LinesPerSide, L"Address/LinesPerSide", 0},
        {DescriptorProperty::SideOrder, L"Address/SideOrder", 0},
        {DescriptorProperty::Alignment, L"Format/Alignment", -1},
        {DescriptorProperty::BytesPerLine, L"Format/BytesPerLine", -1},
        {DescriptorProperty::Page, L"Address/Page", -1},
        {DescriptorProperty::Image, L"Address/Image", -1},
        {DescriptorProperty::Left, L"ImageDimensions/Left", 0},
        {DescriptorProperty::Top, L"ImageDimensions/Top", 0},
        {DescriptorProperty::Width, L"ImageDimensions/Width", 0},
        {DescriptorProperty::Length, L"ImageDimensions/Length", 0},
        {DescriptorProperty::XResolution, L"Resolutions/X", 0},
        {DescriptorProperty::YResolution, L"Resolutions/Y", 0},
        {DescriptorProperty::BitsPerPixel, L"Format/BitsPerPixel", -1},
    };
    for (const Numeric& n : numerics)
      EXPECT_EQ(Value(block, n.property), last.Number(n.path, n.fallback)) << std::wstring(n.path).size();
    EXPECT_EQ(Value(block, DescriptorProperty::LineOffset), first.Number(L"Address/LineOffset", -1));
    long lines = 0;
    for (size_t k = starts[i]; k < starts[i + 1]; ++k) {
      const long count = results[k].Number(L"Address/NumberOfLines", -1);
      lines = (lines < 0 || count < 0) ? -1 : lines + count;
    }
    EXPECT_EQ(Value(block, DescriptorProperty::NumberOfLines), lines);
    EXPECT_EQ(Value(block, DescriptorProperty::ErrorCode), 0);
    EXPECT_EQ(Value(block, DescriptorProperty::BoundaryCode), block.boundary);
  }
  EXPECT_EQ(starts.back(), results.size()) << "driver blocks that no raster block holds";
}

// The raw lines of one side, gathered from the raster blocks that hold it, match the test sheet
// from the first block's line on.
void ExpectSideOnPattern(const std::vector<ClientBlock>& blocks, LONG side) {
  std::vector<BYTE> data;
  LONG firstLine = -1, bytesPerLine = 0;
  for (const ClientBlock& block : blocks) {
    if (Value(block, DescriptorProperty::Side) != side) continue;
    if (firstLine < 0) firstLine = Value(block, DescriptorProperty::LineOffset);
    bytesPerLine = Value(block, DescriptorProperty::BytesPerLine);
    data.insert(data.end(), block.data.begin(), block.data.end());
  }
  ASSERT_GE(firstLine, 0) << "no block of side " << side;
  ASSERT_GT(bytesPerLine, 0);
  EXPECT_EQ(data.size() % static_cast<size_t>(bytesPerLine), 0u);
  EXPECT_EQ(sim::FirstLineOffPattern(data.data(), data.size(), static_cast<DWORD>(bytesPerLine),
                                     static_cast<DWORD>(side), static_cast<DWORD>(firstLine)),
            -1);
}

TEST_F(ScannerReadTest, ArgumentsAreCheckedBeforeAnyBufferIsOpened) {
  Start(1);
  MakeBuffers(0x40000, 4);
  struct Case {
    bool locked;
    LONG boundary;
    const wchar_t* raster;  // null: the buffer made above
    HRESULT result;
  };
  const Case cases[] = {
      {true, 0, L"NoSuchBuffer", ZELHAL_E_BAD_SESSION_BOUNDARY},
      {true, 7, L"NoSuchBuffer", ZELHAL_E_BAD_SESSION_BOUNDARY},
      {true, -1, nullptr, ZELHAL_E_BAD_SESSION_BOUNDARY},
      {false, 3, nullptr, ZELHAL_E_NOT_LOCKED},
      {false, 0, L"NoSuchBuffer", ZELHAL_E_NOT_LOCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "locked " << c.locked << " boundary " << c.boundary);
    LONG status = 0;
    if (!c.locked) {
      ASSERT_EQ(m_hal->raw_UnlockScanner(&status), S_OK);
    }
    CComBSTR raster(c.raster ? c.raster : m_rasterName.c_str());
    CComBSTR meta(m_metaName.c_str());
    EXPECT_EQ(m_hal->raw_Read(raster, meta, c.boundary), c.result);
    if (!c.locked) {
      ASSERT_EQ(m_hal->raw_LockScanner(static_cast<LONG>(getpid()), &status, 5000), S_OK);
    }
  }
  // A valid read of a buffer that does not exist fails with the manager's answer.
  CComBSTR missing(L"NoSuchBuffer"), meta(m_metaName.c_str());
  const HRESULT hr = m_hal->raw_Read(missing, meta, kBoundaryEndOfPage);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

struct SimplexCase {
  const char* name;
  ULONGLONG blockSize;
  ULONG blockCount;
  LONG sessionBoundary;
  LONG lastBoundary;       // of the last raster block the read reached
  size_t rasterBlocks;     // how many it reached (0: any)
  bool movesOnWithRoomLeft;  // a raster block is left with room for lines (77: not for a block)
};

TEST_F(ScannerReadTest, SimplexPagesGoIntoRasterBlocksOfSeveralSizesUpToTheAskedBoundary) {
  // Line art, 300 dpi: pages of about a megabyte, read in driver blocks of 352 lines.
  const SimplexCase cases[] = {
      // the whole page in one raster block, driver block after driver block
      {"one large block", 0x400000, 1, kBoundaryEndOfPage, kBoundaryEndOfPage, 1, false},
      // 200000 bytes take one full driver block: the rest is too small for the next (77), so
      // the next driver block goes into the next raster block
      {"blocks smaller than two driver blocks", 200000, 40, kBoundaryEndOfPage, kBoundaryEndOfPage, 0, true},
      // the driver blocks that fit, then 77, and the read ends with the one raster block
      {"boundary 1: one raster block", 300000, 40, kBoundaryData, kBoundaryData, 1, false},
      // a simplex page has no end of side: the read goes on to the end of the page
      {"boundary 2 reads to the end of the page", 0x400000, 1, kBoundaryEndOfSide, kBoundaryEndOfPage, 1, false},
      // the last sheet: the job ends with the page and the read ends there with S_OK; the
      // page does not fit one raster block
      {"the job ends at the last sheet", 0x100000, 8, kBoundaryEndOfJob, kBoundaryEndOfJob, 2, true},
  };
  Start(static_cast<unsigned>(std::size(cases)));
  for (const SimplexCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBuffers(c.blockSize, c.blockCount);
    ASSERT_EQ(Read(c.sessionBoundary), S_OK);
    const std::vector<ClientBlock> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    if (c.rasterBlocks) {
      EXPECT_EQ(blocks.size(), c.rasterBlocks);
    }
    EXPECT_EQ(blocks.back().boundary, c.lastBoundary);
    for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].boundary, kBoundaryData) << i;
    const DecodedMeta meta = Meta();
    ASSERT_TRUE(meta.valid) << meta.fault;
    EXPECT_EQ(meta.rootName, L"Operation");
    EXPECT_EQ(meta.sideCode, 0u);
    ExpectDescriptorsFromMetadata(blocks, meta.results);
    ExpectSideOnPattern(blocks, 0);
    bool movedOn = false;
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
      movedOn |= blocks[i].capacity - blocks[i].filled >= ULONGLONG(Value(blocks[i], DescriptorProperty::BytesPerLine));
    EXPECT_EQ(movedOn, c.movesOnWithRoomLeft);
    if (c.lastBoundary != kBoundaryData) {
      // The whole page: its lines from 0 to the length the last driver block gives.
      EXPECT_EQ(Value(blocks.front(), DescriptorProperty::LineOffset), 0);
      const BlockResult& last = meta.results.back();
      EXPECT_EQ(last.Number(L"Address/LineOffset", 0) + last.Number(L"Address/NumberOfLines", 0),
                last.Number(L"ImageDimensions/Length", -1));
    } else {
      // The rest of the page, so that the next case starts with a page.
      MakeBuffers(0x400000, 1);
      ASSERT_EQ(Read(kBoundaryEndOfPage), S_OK);
      ASSERT_EQ(Blocks().back().boundary, kBoundaryEndOfPage);
    }
  }
}

// The data of one side gathered from the raster blocks that hold it.
std::vector<BYTE> SideData(const std::vector<ClientBlock>& blocks, LONG side) {
  std::vector<BYTE> data;
  for (const ClientBlock& block : blocks)
    if (Value(block, DescriptorProperty::Side) == side) data.insert(data.end(), block.data.begin(), block.data.end());
  return data;
}

// A JPEG side gathered from its raster blocks is one whole stream of the test sheet.
void ExpectJpegSideOnPattern(const std::vector<ClientBlock>& blocks, LONG side, DWORD sheet) {
  const std::vector<BYTE> stream = SideData(blocks, side);
  ASSERT_FALSE(stream.empty()) << "no block of side " << side;
  const sim::DecodedImage image = sim::DecodeJpeg(stream.data(), stream.size());
  ASSERT_TRUE(image.ok) << "side " << side;
  EXPECT_EQ(image.warnings, 0);
  LONG length = 0;
  for (const ClientBlock& block : blocks)
    if (Value(block, DescriptorProperty::Side) == side) length = std::max(length, Value(block, DescriptorProperty::Length));
  EXPECT_EQ(image.height, static_cast<DWORD>(length));
  const int difference = sim::PatternDifference(image, static_cast<DWORD>(side), image.width, image.height, sheet);
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, 24);
}

struct ModeRead {
  LONG sessionBoundary;
  LONG lastBoundary;
};

struct ModeCase {
  const char* name;
  const char* mode;
  bool duplex;
  ULONGLONG blockSize;
  ULONG blockCount;
  std::vector<ModeRead> reads;  // one sheet, read in these steps
  ULONGLONG sideCode;           // of each read's Meta block
};

TEST_F(ScannerReadTest, DuplexJpegAndBackSidePagesGoIntoRasterBlocksWithTheirSideCodes) {
  const ModeCase cases[] = {
      {"duplex grey up to the end of each side", "grey", true, 0x20000, 100,
       {{kBoundaryEndOfSide, kBoundaryEndOfSide}, {kBoundaryEndOfPage, kBoundaryEndOfJob}}, 2},
      {"duplex line art, the page at once", "lineart", true, 0x20000, 64, {{kBoundaryEndOfPage, kBoundaryEndOfJob}}, 2},
      {"duplex colour, block by block", "colour", true, 0x40000, 100,
       {{kBoundaryData, kBoundaryData}, {kBoundaryData, kBoundaryData}, {kBoundaryEndOfJob, kBoundaryEndOfJob}}, 2},
      {"simplex grey JPEG in one block", "grey/jpeg", false, 0x400000, 1, {{kBoundaryEndOfPage, kBoundaryEndOfJob}}, 0},
      {"simplex colour JPEG in blocks of 100000", "colour/jpeg", false, 100000, 64,
       {{kBoundaryEndOfPage, kBoundaryEndOfJob}}, 0},
      {"duplex grey JPEG", "grey/jpeg", true, 0x20000, 100, {{kBoundaryEndOfJob, kBoundaryEndOfJob}}, 2},
      {"the back side alone", "grey/back", false, 0x400000, 1, {{kBoundaryEndOfPage, kBoundaryEndOfJob}}, 1},
  };
  Start(1);
  DWORD sheet = 0;  // the sheets are numbered as they are fed
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (++sheet > 1) Simulator("load 1");
    const HRESULT chosen = ChooseSettings(c.mode, c.duplex);
    ASSERT_EQ(chosen, S_OK);
    const bool jpeg = std::string(c.mode).find("jpeg") != std::string::npos;
    std::vector<ClientBlock> page;
    for (const ModeRead& r : c.reads) {
      SCOPED_TRACE(::testing::Message() << "read up to " << r.sessionBoundary);
      MakeBuffers(c.blockSize, c.blockCount);
      ASSERT_EQ(Read(r.sessionBoundary), S_OK);
      const std::vector<ClientBlock> blocks = Blocks();
      ASSERT_FALSE(blocks.empty());
      EXPECT_EQ(blocks.back().boundary, r.lastBoundary);
      const DecodedMeta meta = Meta();
      ASSERT_TRUE(meta.valid) << meta.fault;
      EXPECT_EQ(meta.sideCode, c.sideCode);
      ExpectDescriptorsFromMetadata(blocks, meta.results);
      if (c.duplex) {
        EXPECT_EQ(meta.results.size(), blocks.size()) << "a duplex raster block holds one driver block";
      }
      // The reserve: a duplex read that goes on past its first raster block keeps room for a
      // line of each side in every block; a simplex read sets none.
      IRasterReservePtr reserve(m_blocks.GetInterfacePtr(), 0);
      ASSERT_TRUE(reserve);
      ULONG kept = 0;
      ASSERT_EQ(reserve->raw_GetReserve(&kept), S_OK);
      if (!c.duplex) {
        EXPECT_EQ(kept, 0u);
      } else if (!jpeg && blocks.size() > 1) {
        EXPECT_EQ(kept, 2u * static_cast<ULONG>(Value(blocks.front(), DescriptorProperty::BytesPerLine)));
      }
      if (jpeg) {
        for (const ClientBlock& block : blocks)
          EXPECT_EQ(Value(block, DescriptorProperty::NumberOfLines), -1) << "a JPEG block has no line count";
        for (const BlockResult& result : meta.results) EXPECT_FALSE(result.Has(L"Address/NumberOfLines"));
      }
      page.insert(page.end(), blocks.begin(), blocks.end());
    }
    const LONG firstSide = c.sideCode == 1 ? 1 : 0, lastSide = c.duplex ? 1 : firstSide;
    for (LONG side = firstSide; side <= lastSide; ++side) {
      SCOPED_TRACE(::testing::Message() << "side " << side);
      if (jpeg) {
        ExpectJpegSideOnPattern(page, side, sheet);
      } else {
        ExpectSideOnPattern(page, side);
      }
    }
  }
}

TEST_F(ScannerReadTest, ABufferThatRunsOutEndsTheReadAndTheNextReadGoesOnWithThePage) {
  Start(1);
  long lines = 0;
  LONG boundary = kBoundaryData;
  int reads = 0;
  for (; boundary == kBoundaryData && reads < 50; ++reads) {
    MakeBuffers(0x20000, 3);
    ASSERT_EQ(Read(kBoundaryEndOfPage), S_OK);
    const std::vector<ClientBlock> blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(Value(blocks.front(), DescriptorProperty::LineOffset), lines) << "read " << reads;
    for (const ClientBlock& block : blocks) lines += Value(block, DescriptorProperty::NumberOfLines);
    boundary = blocks.back().boundary;
    const DecodedMeta meta = Meta();
    ASSERT_TRUE(meta.valid) << meta.fault;
    ExpectDescriptorsFromMetadata(blocks, meta.results);
    ExpectSideOnPattern(blocks, 0);
  }
  EXPECT_GT(reads, 1);
  EXPECT_EQ(boundary, kBoundaryEndOfJob);
}

TEST_F(ScannerReadTest, TheFirstPageCarriesTheBackgroundAndALaterPageOfTheJobNone) {
  Start(2);
  MakeBuffers(0x400000, 1);
  ASSERT_EQ(Read(kBoundaryEndOfPage), S_OK);
  DecodedMeta first = Meta();
  ASSERT_TRUE(first.valid) << first.fault;
  ASSERT_FALSE(first.results.empty());
  EXPECT_EQ(first.results.front().Number(L"Address/ImageFromTheStream", 0), 1);
  // One background line of each side at the scanner's full width, front first.
  ASSERT_GT(first.dataSize, 0u);
  EXPECT_EQ(first.dataSize % 2, 0u);
  EXPECT_EQ(first.data.size(), first.dataSize);
  // The simulator's empty transport reads at its background level.
  EXPECT_TRUE(std::all_of(first.data.begin(), first.data.end(),
                          [](BYTE b) { return b == sim::ModelPageSource::kBackgroundLevel; }));
  MakeBuffers(0x400000, 1);
  ASSERT_EQ(Read(kBoundaryEndOfPage), S_OK);
  DecodedMeta second = Meta();
  ASSERT_TRUE(second.valid) << second.fault;
  EXPECT_EQ(second.results.front().Number(L"Address/ImageFromTheStream", 0), 2);
  EXPECT_EQ(second.dataSize, 0u);
  EXPECT_EQ(second.dataOffset, 40 + second.xmlSize);
  EXPECT_EQ(second.xmlSize, 2 * second.xml.size() + 2);
}

TEST_F(ScannerReadTest, AJamMidPageLeavesItsErrorInTheDescriptorTheResultAndTheMetaXml) {
  Start(2);
  Simulator("jam front 1000");
  MakeBuffers(0x20000, 40);
  EXPECT_EQ(Read(kBoundaryEndOfPage), E_FAIL);
  std::vector<ClientBlock> blocks = Blocks();
  ASSERT_FALSE(blocks.empty());
  const DecodedMeta meta = Meta();
  ASSERT_TRUE(meta.valid) << meta.fault;
  ASSERT_FALSE(meta.results.empty());
  const BlockResult& failure = meta.results.back();
  ASSERT_TRUE(failure.Has(L"ErrorCode")) << "the driver's result document closes the Operation";
  const long code = failure.Number(L"ErrorCode", 0);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(failure.Text(L"Description").empty());
  // The blocks before it hold the lines read before the jam.
  const ClientBlock& last = blocks.back();
  EXPECT_EQ(Value(last, DescriptorProperty::ErrorCode), code);
  EXPECT_EQ(Value(last, DescriptorProperty::BoundaryCode), kBoundaryEndOfJob);
  EXPECT_EQ(last.boundary, kBoundaryEndOfJob);
  std::vector<BlockResult> read(meta.results.begin(), meta.results.end() - 1);
  long lines = 0;
  for (const BlockResult& r : read) lines += r.Number(L"Address/NumberOfLines", 0);
  EXPECT_GT(lines, 0);
  EXPECT_LE(lines, 1000);
}

TEST_F(ScannerReadTest, AMetaBlockThatDoesNotFitIsNotWrittenAndTheReadSaysSoKeepingTheImage) {
  Start(2);
  for (ULONGLONG metaSize : {ULONGLONG(64), ULONGLONG(2000)}) {
    SCOPED_TRACE(::testing::Message() << "metadata buffer of " << metaSize);
    MakeBuffers(0x400000, 1, metaSize);
    BYTE* data = nullptr;
    ASSERT_EQ(m_meta->raw_Map(0, metaSize, &data), S_OK);
    std::memset(data, 0xA5, metaSize);
    m_meta->raw_Unmap(data);
    EXPECT_EQ(Read(kBoundaryEndOfPage), kMetaBlockTooLarge);
    ASSERT_EQ(m_meta->raw_Map(0, metaSize, &data), S_OK);
    EXPECT_TRUE(std::all_of(data, data + metaSize, [](BYTE b) { return b == 0xA5; })) << "the buffer was written";
    m_meta->raw_Unmap(data);
    const std::vector<ClientBlock> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].boundary, metaSize == 64 ? kBoundaryEndOfPage : kBoundaryEndOfJob);
    ExpectSideOnPattern(blocks, 0);
  }
}

TEST_F(ScannerReadTest, NoneMeansNoMetadataBufferAndLowerCaseNoneIsAName) {
  Start(1);
  MakeBuffers(0x400000, 1, 4096);
  BYTE* data = nullptr;
  ASSERT_EQ(m_meta->raw_Map(0, 4096, &data), S_OK);
  std::memset(data, 0, 4096);
  m_meta->raw_Unmap(data);
  CComBSTR raster(m_rasterName.c_str()), lower(L"none");
  EXPECT_TRUE(FAILED(m_hal->raw_Read(raster, lower, kBoundaryEndOfPage))) << "no buffer is named none";
  EXPECT_EQ(Read(kBoundaryEndOfPage, false), S_OK);
  const std::vector<ClientBlock> blocks = Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_GT(blocks[0].filled, 0u);
  ASSERT_EQ(m_meta->raw_Map(0, 4096, &data), S_OK);
  EXPECT_TRUE(std::all_of(data, data + 4096, [](BYTE b) { return b == 0; }));
  m_meta->raw_Unmap(data);
}

}  // namespace
}  // namespace lmn45::halsvc::testing

namespace lmn45::halsvc::testing {
namespace {

// The lock word in the header of a client's raster buffer, which the client may write: set to
// an owner that never lets go, it makes the read fail with the buffer taken for damaged, not
// wait for ever; with the word put right the next read of the page goes on.
TEST_F(ScannerReadTest, ARasterBufferWhoseLockWordTheClientSetIsTakenForDamaged) {
  Start(1);
  MakeBuffers(0x40000, 8);
  HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, m_rasterName.c_str());
  ASSERT_NE(mapping, nullptr);
  auto* header = static_cast<uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(header, nullptr);
  const size_t lockWord = offsetof(rastermm::SegmentHeader, lock) / sizeof(uint32_t);
  __atomic_store_n(&header[lockWord], 1u, __ATOMIC_SEQ_CST);  // the first process of the system
  EXPECT_EQ(Read(kBoundaryEndOfPage), RASTERMM_E_BADSEGMENT);
  __atomic_store_n(&header[lockWord], 0u, __ATOMIC_SEQ_CST);
  EXPECT_EQ(Read(kBoundaryEndOfPage), S_OK);
  UnmapViewOfFile(header);
  CloseHandle(mapping);
}

}  // namespace
}  // namespace lmn45::halsvc::testing
