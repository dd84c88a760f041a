// raw_Read of the scanner object: reads image data from the driver into the client's shared
// raster blocks, describes every block, and writes the Meta block into the client's metadata
// buffer. The driver writes the image bytes straight into the mapped part of the client's
// buffer: the service copies none of them.
#include <functional>
#include <string>
#include <vector>

#include "halsvc/CallerAccess.h"
#include "halsvc/DriverCalls.h"
#include "halsvc/DriverResult.h"
#include "halsvc/MetaBlock.h"
#include "halsvc/ScannerRead.h"
#include "halsvc/ScannerReadDocument.h"
#include "halsvc/ZELHALScannerBase.h"
#include "interfaces/LLDBoundaryCodes.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/LLDError.h"
#include "platform/base/Handle.h"
#include "platform/memory/GuardedAccess.h"
#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/RasterMM.h"

namespace lmn45::halsvc {

namespace {

constexpr DWORD kBoundaryData = ZELLLD_BOUNDARY_DATA;
constexpr DWORD kNoBoundaryYet = 0xFFFFFFFFu;
constexpr LONG kLowestSessionBoundary = 1;
constexpr LONG kHighestSessionBoundary = 6;
constexpr LONG kDefaultLinesPerSide = 16;
constexpr LONGLONG kLeastRoom = 64;
// What the memory manager answers when there is no (further) block.
constexpr HRESULT kNoFurtherBlock = S_FALSE;
// The read's result when its Meta block does not fit the client's metadata buffer.
constexpr HRESULT kMetaBlockTooLarge = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

std::wstring TextOf(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

LONG Property(IRasterBlockDescriptor* descriptor, HRESULT (IRasterBlockDescriptor::*get)(LONG*), LONG fallback) {
  LONG value = fallback;
  return SUCCEEDED((descriptor->*get)(&value)) ? value : fallback;
}

// A call of ZELLLD_CC_GET_BACKGROUND_DATA with the output buffer, its capacity (in) and size
// (out), and the driver's result document.
using BackgroundCall = std::function<BOOL(BYTE* out, size_t* size, std::wstring* result)>;

HRESULT FetchBackgroundData(CLogClient& log, const BackgroundCall& call, IRasterBlockDescriptor* descriptor,
                            std::vector<BYTE>* background) {
  // The driver says the size only with an output buffer: asked with a capacity of 0 it
  // refuses and reports the size it needs.
  BYTE probe = 0;
  size_t size = 0;
  call(&probe, &size, nullptr);
  if (size == 0) return S_OK;
  background->assign(size, 0);
  std::wstring failure;
  if (call(background->data(), &size, &failure)) {
    background->resize(size < background->size() ? size : background->size());
    return S_OK;
  }
  background->clear();
  MSXML6StoreSTL result;
  const bool parsed = ParseDriverDocument(result, failure);
  const DWORD code = parsed ? static_cast<DWORD>(result.GetInt(L"/Result/ErrorCode", 1)) : 1;
  std::wstring description;
  if (parsed) result.GetString(L"/Result/Description", description);
  descriptor->raw_PutErrorCode(static_cast<LONG>(code));
  LOG_ERROR_OF(log, L"raw_Read failed to read from the LLD: Error=0x%08X Description=%s", code, description.c_str());
  return E_FAIL;
}

// Attaches the buffer to the client's buffer of the name by the rule of ZELHAL_CC_ALLOCATEVBUFF:
// only a buffer whose memory belongs to the calling client's user, found in the client's
// session. The mapping opened for that look is held until the buffer holds its own, so the name
// cannot meanwhile pass to another mapping. role names the buffer in the log ("VBuffer", "Meta VBuffer").
HRESULT AttachClientBuffer(CLogClient& log, IVBuffer* buffer, BSTR name, const wchar_t* role) {
  const std::wstring text = TextOf(name);
  const InCallersSession session;
  const CallersMapping mapping = OpenCallersMapping(text.c_str());
  HRESULT hr = mapping.error;
  if (mapping.handle) {
    hr = buffer->raw_Open(name);
    CloseHandle(mapping.handle);
  }
  if (mapping.othersMemory) {
    LOG_ERROR_OF(log, L"raw_Read the %s does not belong to the caller: \"%s\"", role, text.c_str());
  } else if (FAILED(hr)) {
    LOG_ERROR_OF(log, L"raw_Read failed to attach the %s \"%s\", Result=0x%08X", role, text.c_str(),
                 static_cast<DWORD>(hr));
  }
  return hr;
}

// The client owns its buffers and may cut them short under the read: what the service writes
// into them is written under a guard, and a buffer found cut fails the read with
// kAccessCutShort and a log line that names it.
HRESULT CutShort(CLogClient& log, const wchar_t* role, BSTR name) {
  LOG_ERROR_OF(log, L"raw_Read the %s \"%s\" was cut short by its owner during the read", role, TextOf(name).c_str());
  return platform::kAccessCutShort;
}

HRESULT WriteMetaBlock(CLogClient& log, IVBuffer* meta, BSTR metaName, const OperationDocument& operation,
                       const std::vector<BYTE>& background) {
  const MetaBlock block(operation.XmlParts(), background.data(), background.size(), operation.SideCode());
  ULONGLONG capacity = 0;
  HRESULT hr = meta->raw_GetSize(&capacity);
  if (FAILED(hr)) return hr;
  // Never past the client's buffer: a block that does not fit is not written at all.
  if (block.Size() > capacity) {
    LOG_ERROR_OF(log, L"raw_Read the Meta block of %llu bytes does not fit the Meta VBuffer of %llu bytes", block.Size(),
              capacity);
    return kMetaBlockTooLarge;
  }
  BYTE* out = nullptr;
  hr = meta->raw_Map(0, block.Size(), &out);
  if (FAILED(hr) || !out) {
    LOG_ERROR_OF(log, L"raw_Read failed to map the Meta VBuffer");
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  bool cut = false;
  {
    const platform::GuardedAccess access(out, static_cast<size_t>(block.Size()));
    block.WriteTo(out);
    cut = access.Failed();
  }
  hr = meta->raw_Unmap(out);
  return cut ? CutShort(log, L"Meta VBuffer", metaName) : hr;
}

// What a read uses of its scanner object.
struct ReadScanner {
  CLogClient& log;
  ReadClassObjects& classes;  // what the read creates its objects from
  ScannerLock& lock;          // the scanner's lock, held around each driver call
  const LLDReadFunction& driverRead;
  void* handle;
  const BackgroundCall& callBackground;
};

// One read: its arguments, its outside objects and its working state, declared in the order the
// read makes them (they go in the reverse order).
struct ReadContext {
  ReadContext(const ReadScanner& scanner, BSTR rasterName, BSTR metaName, LONG sessionBoundary)
      : scanner(scanner), log(scanner.log), rasterName(rasterName), metaName(metaName),
        sessionBoundary(sessionBoundary) {}

  const ReadScanner& scanner;
  CLogClient& log;
  const BSTR rasterName;
  const BSTR metaName;
  const LONG sessionBoundary;
  // The read's Operation document; the result store parses each document the driver returns
  // that is not in the driver's fixed form.
  OperationDocument operation;
  MSXML6StoreSTL result;
  BlockTexts texts;
  bool withMeta = false;
  IVBufferPtr raster, meta;
  IRasterBlocksPtr blocks;
  IRasterBlockDescriptorPtr working, current;
  IRasterReservePtr reserve;
  ULONG reserveValue = 0;
  bool reserveSet = false;
  DWORD boundary = kNoBoundaryYet;
  bool duplex = false;
  std::vector<BYTE> background;
  // A COM failure while a block is mapped ends the read at once, without a Meta block.
  bool writeMeta = false;
  HRESULT hr = S_OK;  // the read's result so far
};

// The raster block being filled.
struct BlockFill {
  ULONGLONG capacity = 0;
  ULONGLONG room = 0;
  ULONGLONG filled = 0;
  bool firstBlock = true;
  LONGLONG minimumRoom = kLeastRoom;
};

// One driver block read into the raster block.
struct DriverTurn {
  BYTE* region = nullptr;
  size_t size = 0;
  BOOL read = FALSE;
  std::wstring text;  // the driver's string: the block's metadata, or its result document
  LONG side = 0;
  LONGLONG bytesPerLine = 0;
};

// The steps of the read, in its order. Those before the mark answer a result that ends the read
// when it failed; the later ones keep the read's result in the context, and those of the loops
// answer whether the loop goes on.

HRESULT RequireLock(ReadContext& read, bool locked) {
  if (!locked) {
    LOG_ERROR_OF(read.log, L"raw_Read HAL is not locked");
    return ZELHAL_E_NOT_LOCKED;
  }
  return S_OK;
}

HRESULT CheckSessionBoundary(ReadContext& read) {
  if (read.sessionBoundary < kLowestSessionBoundary || read.sessionBoundary > kHighestSessionBoundary) {
    LOG_ERROR_OF(read.log, L"raw_Read Unknown session level 0x%08X", static_cast<DWORD>(read.sessionBoundary));
    return ZELHAL_E_BAD_SESSION_BOUNDARY;
  }
  return S_OK;
}

HRESULT CreateReadObjects(ReadContext& read) {
  read.withMeta = TextOf(read.metaName) != L"None";
  read.writeMeta = read.withMeta;
  ReadClassObjects& classes = read.scanner.classes;
  HRESULT hr = classes.buffer.Create(read.raster);
  if (FAILED(hr)) {
    LOG_ERROR_OF(read.log, L"raw_Read failed to create VBuffer");
    return hr;
  }
  if (hr = AttachClientBuffer(read.log, read.raster, read.rasterName, L"VBuffer"); FAILED(hr)) return hr;
  hr = classes.buffer.Create(read.meta);
  if (FAILED(hr)) {
    LOG_ERROR_OF(read.log, L"raw_Read failed to create Meta VBuffer");
    return hr;
  }
  if (read.withMeta) {
    if (hr = AttachClientBuffer(read.log, read.meta, read.metaName, L"Meta VBuffer"); FAILED(hr)) return hr;
  }
  hr = classes.blocks.Create(read.blocks);
  if (FAILED(hr)) LOG_ERROR_OF(read.log, L"raw_Read failed to create RasterBlocks");
  return hr;
}

void PrepareRasterBlocks(ReadContext& read) {
  HRESULT& hr = read.hr;
  hr = read.blocks->raw_AttachBuffer(read.raster);
  if (FAILED(hr))
    LOG_ERROR_OF(read.log, L"raw_Read failed to give the VBuffer to RasterBlocks, Result=0x%08X",
                 static_cast<DWORD>(hr));
  if (SUCCEEDED(hr)) {
    hr = read.scanner.classes.descriptor.Create(read.working);
    if (FAILED(hr)) LOG_ERROR_OF(read.log, L"raw_Read failed to create RasterBlock Descriptor");
  }
  if (SUCCEEDED(hr)) {
    read.current = IRasterBlockDescriptorPtr(read.blocks.GetInterfacePtr(), 0);
    read.reserve = IRasterReservePtr(read.blocks.GetInterfacePtr(), 0);
    if (!read.current) hr = E_NOINTERFACE;
    if (read.reserve && FAILED(read.reserve->raw_GetReserve(&read.reserveValue))) read.reserveValue = 0;
  }
}

void StartAtFirstBlock(ReadContext& read) {
  if (SUCCEEDED(read.hr)) {
    read.hr = read.blocks->raw_FirstBlock();
    if (FAILED(read.hr))
      LOG_ERROR_OF(read.log, L"raw_Read the VBuffer \"%s\" is damaged or not laid out as RasterBlocks, Result=0x%08X",
                   TextOf(read.rasterName).c_str(), static_cast<DWORD>(read.hr));
  }
}

// The steps of one raster block.

bool StartRasterBlock(ReadContext& read, BlockFill& block) {
  if (read.hr = read.blocks->raw_GetCapacity(&block.capacity); FAILED(read.hr)) return false;
  block.room = block.capacity;
  if (read.hr = read.blocks->raw_SetFilled(0); FAILED(read.hr)) return false;
  return true;
}

// The steps of one driver block that goes into the raster block.

bool MapRegion(ReadContext& read, const BlockFill& block, DriverTurn& turn) {
  if (const HRESULT mapped = read.blocks->raw_MapBlock(block.capacity - block.room, block.room, &turn.region);
      FAILED(mapped)) {
    read.hr = mapped == platform::kAccessCutShort ? mapped : E_OUTOFMEMORY;
    read.writeMeta = false;
    return false;
  }
  if (!turn.region) {
    read.hr = E_OUTOFMEMORY;
    LOG_ERROR_OF(read.log, L"raw_Read failed to map the current RasterBlock");
    return false;
  }
  return true;
}

bool ReadDriverBlock(ReadContext& read, const BlockFill& block, DriverTurn& turn) {
  const ReadScanner& scanner = read.scanner;
  turn.size = static_cast<size_t>(block.room);
  BSTR driverText = nullptr;
  bool cut = false;
  {
    const platform::GuardedAccess access(turn.region, static_cast<size_t>(block.room));
    EnterCriticalSection(&scanner.lock);
    if (scanner.driverRead) {
      DriverCallScope oneAtATime;
      turn.read = scanner.driverRead(scanner.handle, turn.region, &turn.size, &driverText, &read.boundary);
    }
    LeaveCriticalSection(&scanner.lock);
    cut = access.Failed();
  }
  turn.text = TextOf(driverText);
  SysFreeString(driverText);

  if (cut) {
    // What the driver read went nowhere: the read ends here, without a Meta block.
    read.blocks->raw_UnmapBlock(turn.region);
    read.hr = platform::kAccessCutShort;
    read.writeMeta = false;
    return false;
  }
  return true;
}

// The driver's failure ends the fill.
void TakeDriverFailure(ReadContext& read, const DriverTurn& turn) {
  read.hr = E_FAIL;
  if (ParseDriverDocument(read.result, turn.text)) {
    const DWORD code = static_cast<DWORD>(read.result.GetInt(L"/Result/ErrorCode", 1));
    if (code == LLD_ERR_READ_BUFFER_TOO_SMALL) {
      // The rest of this block cannot take the driver's next block: go on in the next.
      read.blocks->raw_UnmapBlock(turn.region);
      read.hr = S_OK;
      return;
    }
    read.operation.Append(read.result);
    read.current->raw_PutErrorCode(static_cast<LONG>(code));
    std::wstring description;
    read.result.GetString(L"/Result/Description", description);
    LOG_ERROR_OF(read.log, L"raw_Read failed to read from the LLD: Error=0x%08X Description=%s", code,
                 description.c_str());
  }
  read.current->raw_PutBoundaryCode(static_cast<LONG>(read.boundary));
  read.blocks->raw_SetBoundary(static_cast<LONG>(read.boundary));
  read.blocks->raw_UnmapBlock(turn.region);
}

void TakeDriverData(ReadContext& read, BlockFill& block, DriverTurn& turn) {
  read.blocks->raw_UnmapBlock(turn.region);
  turn.size = turn.size > block.room ? static_cast<size_t>(block.room) : turn.size;
  block.filled += turn.size;
  read.blocks->raw_SetFilled(block.filled);
}

bool TakeBlockMetadata(ReadContext& read, const DriverTurn& turn) {
  if (!TakeBlockDocument(turn.text, read.result, read.texts, read.operation)) {
    read.hr = E_FAIL;
    LOG_ERROR_OF(read.log, L"raw_Read failed to parse LLD meta data");
    return false;
  }
  return true;
}

bool CopyBlockMetadata(ReadContext& read, const BlockFill& block) {
  if (!CopyMetaToRasterBlock(read.log, read.texts, read.working, block.firstBlock, &read.duplex)) {
    read.hr = E_FAIL;
    LOG_ERROR_OF(read.log, L"raw_Read failed to copy the meta data to a RasterBlock Descriptor");
    return false;
  }
  return true;
}

// The room left, and whether the next driver block still fits into it: for both sides
// interleaved, the block's lines of both sides;
void LeaveRoomForBothSides(ReadContext& read, BlockFill& block, DriverTurn& turn) {
  block.room -= turn.size;
  turn.side = Property(read.working, &IRasterBlockDescriptor::raw_GetSide, rastermm::kUnknownCode);
  turn.bytesPerLine = Property(read.working, &IRasterBlockDescriptor::raw_GetBytesPerLine, -1);
  if (turn.side == rastermm::kSideBoth) {
    const LONGLONG chunk =
        read.texts.Number(L"/Result/Address/LinesPerSide", kDefaultLinesPerSide) * turn.bytesPerLine * 2;
    if (chunk > 0 && block.room < static_cast<ULONGLONG>(chunk)) block.room = 0;
  }
}

// for every block, a line (of each side for duplex data) and the reserve, and never less than
// kLeastRoom.
void LeaveMinimumRoom(ReadContext& read, BlockFill& block, const DriverTurn& turn) {
  LONGLONG lineSize = turn.bytesPerLine;
  if (lineSize < 1) {
    lineSize = static_cast<LONGLONG>(Property(read.working, &IRasterBlockDescriptor::raw_GetWidth, 0)) *
               Property(read.working, &IRasterBlockDescriptor::raw_GetBitsPerPixel, 0) / 8;
  }
  block.minimumRoom = lineSize * (read.duplex ? 2 : 1) + (read.reserveSet ? read.reserveValue : 0);
  if (block.minimumRoom < kLeastRoom) block.minimumRoom = kLeastRoom;
  if (block.room < static_cast<ULONGLONG>(block.minimumRoom)) block.room = 0;
}

bool DescribeRasterBlock(ReadContext& read) {
  read.working->raw_PutBoundaryCode(static_cast<LONG>(read.boundary));
  if (read.hr = read.current->raw_CopyFrom(read.working); FAILED(read.hr)) {
    LOG_ERROR_OF(read.log, L"raw_Read failed to copy the RasterBlock Descriptor");
    return false;
  }
  read.blocks->raw_SetBoundary(static_cast<LONG>(read.boundary));
  return true;
}

// The page's background, once per read, when the block's image is the stream's first.
bool TakeBackgroundData(ReadContext& read, BlockFill& block) {
  if (read.background.empty() && read.texts.Number(L"/Result/Address/ImageFromTheStream", 1) == 1) {
    read.hr = FetchBackgroundData(read.log, read.scanner.callBackground, read.current, &read.background);
    if (FAILED(read.hr)) return false;
  }
  block.firstBlock = false;
  return true;
}

// The side, page or job ended, the block is full, or duplex data that is not of both sides.
bool FillEnds(const ReadContext& read, const BlockFill& block, const DriverTurn& turn) {
  return read.boundary != kBoundaryData || block.room == 0 || (read.duplex && turn.side != rastermm::kSideBoth);
}

// One turn per driver block that goes into this raster block.
void FillRasterBlock(ReadContext& read, BlockFill& block) {
  for (;;) {
    DriverTurn turn;
    if (!MapRegion(read, block, turn)) return;
    if (!ReadDriverBlock(read, block, turn)) return;
    if (!turn.read) return TakeDriverFailure(read, turn);
    TakeDriverData(read, block, turn);
    if (!TakeBlockMetadata(read, turn)) return;
    if (!CopyBlockMetadata(read, block)) return;
    LeaveRoomForBothSides(read, block, turn);
    LeaveMinimumRoom(read, block, turn);
    if (!DescribeRasterBlock(read)) return;
    if (!TakeBackgroundData(read, block)) return;
    if (FillEnds(read, block, turn)) return;
  }
}

void ReserveRoom(ReadContext& read, const BlockFill& block) {
  if (read.reserve && read.hr == S_OK && read.duplex && read.boundary < static_cast<DWORD>(read.sessionBoundary) &&
      Property(read.working, &IRasterBlockDescriptor::raw_GetSide, rastermm::kUnknownCode) != rastermm::kSideBoth) {
    read.reserve->raw_SetMinimumRoom(static_cast<ULONG>(block.minimumRoom));
    read.reserveSet = true;
  }
}

bool MoveToNextBlock(ReadContext& read) {
  if (read.hr != S_OK || read.boundary >= static_cast<DWORD>(read.sessionBoundary)) return false;
  read.hr = read.blocks->raw_NextBlock();
  return true;
}

// One turn per raster block; the end of the blocks is the end of the read.
void ReadRasterBlocks(ReadContext& read) {
  while (read.hr == S_OK) {
    BlockFill block;
    if (!StartRasterBlock(read, block)) break;
    FillRasterBlock(read, block);
    if (!read.writeMeta && read.withMeta) break;
    ReserveRoom(read, block);
    if (!MoveToNextBlock(read)) break;
  }
  if (read.hr == kNoFurtherBlock) read.hr = S_OK;
  // The raster buffer's data, or its table that the memory manager reads, was cut.
  if (read.hr == platform::kAccessCutShort) CutShort(read.log, L"VBuffer", read.rasterName);
}

// Also after a failed read.
void WriteReadMetaBlock(ReadContext& read) {
  if (read.writeMeta) {
    HRESULT written = WriteMetaBlock(read.log, read.meta, read.metaName, read.operation, read.background);
    if (read.hr == S_OK) read.hr = written;
  }
}

}  // namespace

HRESULT CZELHALScannerBase::raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) {
  try {
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
    const BackgroundCall callBackground = [this, handle](BYTE* out, size_t* size, std::wstring* failure) {
      EnterCriticalSection(&m_csScanner);
      const BOOL called =
          CallDriver(handle, ZELLLD_CC_GET_BACKGROUND_DATA, nullptr, nullptr, 0, out, size, failure);
      LeaveCriticalSection(&m_csScanner);
      return called;
    };
    const ReadScanner scanner{*this, m_readClasses, m_csScanner, m_pRead, handle, callBackground};
    ReadContext read(scanner, strMMRasterName, strMMMetaData, lSessionBoundary);

    if (const HRESULT hr = RequireLock(read, m_bLocked != 0); FAILED(hr)) return hr;
    if (const HRESULT hr = CheckSessionBoundary(read); FAILED(hr)) return hr;
    if (const HRESULT hr = CreateReadObjects(read); FAILED(hr)) return hr;
    // The mark stays after the read, until the owner unlocks or closes.
    ReadInProgressMark::Set(this, m_dwOwnerProcessId);
    PrepareRasterBlocks(read);
    StartAtFirstBlock(read);
    ReadRasterBlocks(read);
    WriteReadMetaBlock(read);
    return read.hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace lmn45::halsvc
