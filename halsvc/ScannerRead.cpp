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
#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/RasterMM.h"
#include "platform/base/Handle.h"
#include "platform/memory/GuardedAccess.h"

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

}  // namespace

HRESULT CZELHALScannerBase::raw_Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) {
  try {
    // The read's Operation document; the result store parses each document the driver returns
    // that is not in the driver's fixed form.
    OperationDocument operation;
    MSXML6StoreSTL result;
    BlockTexts texts;

    if (!m_bLocked) {
      LOG_ERROR(L"raw_Read HAL is not locked");
      return ZELHAL_E_NOT_LOCKED;
    }
    if (lSessionBoundary < kLowestSessionBoundary || lSessionBoundary > kHighestSessionBoundary) {
      LOG_ERROR(L"raw_Read Unknown session level 0x%08X", static_cast<DWORD>(lSessionBoundary));
      return ZELHAL_E_BAD_SESSION_BOUNDARY;
    }
    const bool withMeta = TextOf(strMMMetaData) != L"None";

    IVBufferPtr raster, meta;
    HRESULT hr = m_readClasses.buffer.Create(raster);
    if (FAILED(hr)) {
      LOG_ERROR(L"raw_Read failed to create VBuffer");
      return hr;
    }
    if (hr = AttachClientBuffer(*this, raster, strMMRasterName, L"VBuffer"); FAILED(hr)) return hr;
    hr = m_readClasses.buffer.Create(meta);
    if (FAILED(hr)) {
      LOG_ERROR(L"raw_Read failed to create Meta VBuffer");
      return hr;
    }
    if (withMeta) {
      if (hr = AttachClientBuffer(*this, meta, strMMMetaData, L"Meta VBuffer"); FAILED(hr)) return hr;
    }
    IRasterBlocksPtr blocks;
    hr = m_readClasses.blocks.Create(blocks);
    if (FAILED(hr)) {
      LOG_ERROR(L"raw_Read failed to create RasterBlocks");
      return hr;
    }

    // The mark stays after the read, until the owner unlocks or closes.
    ReadInProgressMark::Set(m_dwOwnerProcessId);

    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hDevice));
    IRasterBlockDescriptorPtr working, current;
    IRasterReservePtr reserve;
    ULONG reserveValue = 0;
    bool reserveSet = false;
    DWORD boundary = kNoBoundaryYet;
    bool duplex = false;
    std::vector<BYTE> background;
    const BackgroundCall callBackground = [this, handle](BYTE* out, size_t* size, std::wstring* failure) {
      EnterCriticalSection(&m_csScanner);
      const BOOL called =
          CallDriver(handle, ZELLLD_CC_GET_BACKGROUND_DATA, nullptr, nullptr, 0, out, size, failure);
      LeaveCriticalSection(&m_csScanner);
      return called;
    };
    // A COM failure while a block is mapped ends the read at once, without a Meta block.
    bool writeMeta = withMeta;

    hr = blocks->raw_AttachBuffer(raster);
    if (FAILED(hr)) LOG_ERROR(L"raw_Read failed to give the VBuffer to RasterBlocks, Result=0x%08X", static_cast<DWORD>(hr));
    if (SUCCEEDED(hr)) {
      hr = m_readClasses.descriptor.Create(working);
      if (FAILED(hr)) LOG_ERROR(L"raw_Read failed to create RasterBlock Descriptor");
    }
    if (SUCCEEDED(hr)) {
      current = IRasterBlockDescriptorPtr(blocks.GetInterfacePtr(), 0);
      reserve = IRasterReservePtr(blocks.GetInterfacePtr(), 0);
      if (!current) hr = E_NOINTERFACE;
      if (reserve && FAILED(reserve->raw_GetReserve(&reserveValue))) reserveValue = 0;
    }
    if (SUCCEEDED(hr)) {
      hr = blocks->raw_FirstBlock();
      if (FAILED(hr))
        LOG_ERROR(L"raw_Read the VBuffer \"%s\" is damaged or not laid out as RasterBlocks, Result=0x%08X",
                  TextOf(strMMRasterName).c_str(), static_cast<DWORD>(hr));
    }

    // One turn per raster block.
    while (hr == S_OK) {
      ULONGLONG capacity = 0;
      if (hr = blocks->raw_GetCapacity(&capacity); FAILED(hr)) break;
      ULONGLONG room = capacity;
      ULONGLONG filled = 0;
      bool firstBlock = true;
      LONGLONG minimumRoom = kLeastRoom;
      if (hr = blocks->raw_SetFilled(0); FAILED(hr)) break;

      // One turn per driver block that goes into this raster block.
      for (;;) {
        BYTE* region = nullptr;
        if (const HRESULT mapped = blocks->raw_MapBlock(capacity - room, room, &region); FAILED(mapped)) {
          hr = mapped == platform::kAccessCutShort ? mapped : E_OUTOFMEMORY;
          writeMeta = false;
          break;
        }
        if (!region) {
          hr = E_OUTOFMEMORY;
          LOG_ERROR(L"raw_Read failed to map the current RasterBlock");
          break;
        }
        size_t size = static_cast<size_t>(room);
        BSTR driverText = nullptr;
        BOOL read = FALSE;
        bool cut = false;
        {
          const platform::GuardedAccess access(region, static_cast<size_t>(room));
          EnterCriticalSection(&m_csScanner);
          if (m_pRead) {
            DriverCallScope oneAtATime;
            read = m_pRead(handle, region, &size, &driverText, &boundary);
          }
          LeaveCriticalSection(&m_csScanner);
          cut = access.Failed();
        }
        const std::wstring text = TextOf(driverText);
        SysFreeString(driverText);

        if (cut) {
          // What the driver read went nowhere: the read ends here, without a Meta block.
          blocks->raw_UnmapBlock(region);
          hr = platform::kAccessCutShort;
          writeMeta = false;
          break;
        }
        if (!read) {
          hr = E_FAIL;
          if (ParseDriverDocument(result, text)) {
            const DWORD code = static_cast<DWORD>(result.GetInt(L"/Result/ErrorCode", 1));
            if (code == LLD_ERR_READ_BUFFER_TOO_SMALL) {
              // The rest of this block cannot take the driver's next block: go on in the next.
              blocks->raw_UnmapBlock(region);
              hr = S_OK;
              break;
            }
            operation.Append(result);
            current->raw_PutErrorCode(static_cast<LONG>(code));
            std::wstring description;
            result.GetString(L"/Result/Description", description);
            LOG_ERROR(L"raw_Read failed to read from the LLD: Error=0x%08X Description=%s", code, description.c_str());
          }
          current->raw_PutBoundaryCode(static_cast<LONG>(boundary));
          blocks->raw_SetBoundary(static_cast<LONG>(boundary));
          blocks->raw_UnmapBlock(region);
          break;
        }
        blocks->raw_UnmapBlock(region);
        size = size > room ? static_cast<size_t>(room) : size;
        filled += size;
        blocks->raw_SetFilled(filled);

        if (!TakeBlockDocument(text, result, texts, operation)) {
          hr = E_FAIL;
          LOG_ERROR(L"raw_Read failed to parse LLD meta data");
          break;
        }
        if (!CopyMetaToRasterBlock(*this, texts, working, firstBlock, &duplex)) {
          hr = E_FAIL;
          LOG_ERROR(L"raw_Read failed to copy the meta data to a RasterBlock Descriptor");
          break;
        }

        // The room left, and whether the next driver block still fits into it.
        room -= size;
        const LONG side = Property(working, &IRasterBlockDescriptor::raw_GetSide, rastermm::kUnknownCode);
        const LONGLONG bytesPerLine = Property(working, &IRasterBlockDescriptor::raw_GetBytesPerLine, -1);
        if (side == rastermm::kSideBoth) {
          const LONGLONG chunk = texts.Number(L"/Result/Address/LinesPerSide", kDefaultLinesPerSide) * bytesPerLine * 2;
          if (chunk > 0 && room < static_cast<ULONGLONG>(chunk)) room = 0;
        }
        LONGLONG lineSize = bytesPerLine;
        if (lineSize < 1) {
          lineSize = static_cast<LONGLONG>(Property(working, &IRasterBlockDescriptor::raw_GetWidth, 0)) *
                     Property(working, &IRasterBlockDescriptor::raw_GetBitsPerPixel, 0) / 8;
        }
        minimumRoom = lineSize * (duplex ? 2 : 1) + (reserveSet ? reserveValue : 0);
        if (minimumRoom < kLeastRoom) minimumRoom = kLeastRoom;
        if (room < static_cast<ULONGLONG>(minimumRoom)) room = 0;

        working->raw_PutBoundaryCode(static_cast<LONG>(boundary));
        if (hr = current->raw_CopyFrom(working); FAILED(hr)) {
          LOG_ERROR(L"raw_Read failed to copy the RasterBlock Descriptor");
          break;
        }
        blocks->raw_SetBoundary(static_cast<LONG>(boundary));

        // The page's background, once per read, when the block's image is the stream's first.
        if (background.empty() && texts.Number(L"/Result/Address/ImageFromTheStream", 1) == 1) {
          hr = FetchBackgroundData(*this, callBackground, current, &background);
          if (FAILED(hr)) break;
        }
        firstBlock = false;
        if (boundary != kBoundaryData || room == 0 || (duplex && side != rastermm::kSideBoth)) break;
      }
      if (!writeMeta && withMeta) break;

      if (reserve && hr == S_OK && duplex && boundary < static_cast<DWORD>(lSessionBoundary) &&
          Property(working, &IRasterBlockDescriptor::raw_GetSide, rastermm::kUnknownCode) != rastermm::kSideBoth) {
        reserve->raw_SetMinimumRoom(static_cast<ULONG>(minimumRoom));
        reserveSet = true;
      }
      if (hr != S_OK || boundary >= static_cast<DWORD>(lSessionBoundary)) break;
      hr = blocks->raw_NextBlock();
    }

    if (hr == kNoFurtherBlock) hr = S_OK;
    // The raster buffer's data, or its table that the memory manager reads, was cut.
    if (hr == platform::kAccessCutShort) CutShort(*this, L"VBuffer", strMMRasterName);
    if (writeMeta) {
      HRESULT written = WriteMetaBlock(*this, meta, strMMMetaData, operation, background);
      if (hr == S_OK) hr = written;
    }
    return hr;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace lmn45::halsvc
