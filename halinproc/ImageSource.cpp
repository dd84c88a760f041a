// The image-source module (Configure, Produce) and the memory-manager front (CreateMMFile,
// ReleaseMMFile) of the in-process HAL object. Each reaches the service only through the
// object's own raw_Control and raw_Read.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "halinproc/InProcIds.h"
#include "halinproc/ZELHALScannerInProc.h"
#include "interfaces/LLDBoundaryCodes.h"
#include "interfaces/MetaBlockLayout.h"
#include "platform/base/Utf.h"
#include "platform/thread/Thread.h"
#include "servers/rastermm/RasterMM.h"

namespace {

// text with the five characters that XML gives a meaning to written as references.
std::wstring EscapeXmlText(const wchar_t* text) {
  std::wstring out;
  for (const wchar_t* c = text; *c; ++c) {
    switch (*c) {
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'&': out += L"&amp;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += *c;
    }
  }
  return out;
}

// The Meta block's text up to its first null, copied once out of the buffer the service writes:
// it is measured and decoded from the copy, so a change meanwhile cannot make it outgrow its
// string. E_OUTOFMEMORY when the copy or the string cannot be had.
HRESULT ReadMetaText(const BYTE* shared, ULONGLONG bytes, CComBSTR& metadata) {
  try {
    const std::vector<BYTE> text(shared, shared + bytes);
    size_t textBytes = 0;
    while (textBytes + 1 < text.size() && (text[textBytes] | text[textBytes + 1]) != 0) textBytes += 2;
    metadata.Attach(
        SysAllocStringLen(nullptr, static_cast<UINT>(lmn45::platform::Utf16LECharacters(text.data(), textBytes))));
    if (!metadata) return E_OUTOFMEMORY;
    lmn45::platform::ReadUtf16LE(text.data(), textBytes, metadata);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

constexpr ULONGLONG kMetaBufferSize = 0x200000;
// A Meta header whose offsets or counts do not fit its buffer.
constexpr HRESULT kBadMetaBlock = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A name for one object's Meta buffer that no other object, here or in another process, uses.
std::wstring UniqueMetaName() {
  static std::atomic<unsigned> counter{0};
  return L"Meta_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

// The Meta block at the start of a buffer of size bytes, checked against that size.
struct MetaBlock {
  bool written = false;  // false: the header is still the cleared one
  ULONGLONG textOffset = 0, textBytes = 0, dataOffset = 0, dataBytes = 0, sideCode = 0;
};

bool ReadMetaBlock(const BYTE* data, ULONGLONG size, MetaBlock* block) {
  if (size < kMetaHeaderSize) return false;
  block->textOffset = GetMetaField(data, kMetaFieldHeaderSize);
  block->textBytes = GetMetaField(data, kMetaFieldXmlSize);
  block->dataOffset = GetMetaField(data, kMetaFieldDataOffset);
  block->dataBytes = GetMetaField(data, kMetaFieldDataSize);
  block->sideCode = GetMetaField(data, kMetaFieldSideCode);
  block->written = block->textOffset != 0 || block->textBytes != 0 || block->dataOffset != 0 || block->dataBytes != 0;
  if (!block->written) return true;
  if (block->textOffset < kMetaHeaderSize || block->textOffset > size || block->textBytes > size - block->textOffset)
    return false;
  if (block->textBytes < 2 || block->textBytes % 2 != 0) return false;
  const BYTE* end = data + block->textOffset + block->textBytes - 2;
  if (end[0] != 0 || end[1] != 0) return false;  // the text ends with its NUL
  if (block->dataOffset > size || block->dataBytes > size - block->dataOffset) return false;
  return block->dataBytes <= 0xFFFFFFFFull;
}

}  // namespace

HRESULT CZELHALScannerInProc::Configure(LONG, IUnknown* modPrecursor, LONG, IUnknown* punkCancel, BSTR strSettings) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"Configure");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"modPrecursor = 0x%08X, strSettings = 0x%08X", TraceAddress(modPrecursor),
                      TraceAddress(strSettings));
    if (punkCancel != static_cast<IUnknown*>(m_pCancelCheck)) {
      IZELCancelCheck* next = nullptr;
      if (punkCancel && FAILED(punkCancel->QueryInterface(IZELCancelCheck::kIid, reinterpret_cast<void**>(&next))))
        next = nullptr;
      if (m_pCancelCheck) m_pCancelCheck->Release();
      m_pCancelCheck = next;
    }
    if (modPrecursor) {
      LOG_ERROR(L"Source module with a Precursor is not a valid configuration");
      return hr = E_INVALIDARG;
    }
    if (!strSettings) {
      LOG_ERROR(L"No configuration information provided");
      return hr = E_INVALIDARG;
    }
    HRESULT settings = SendHALControl(ZELHAL_CC_SET_CURRENT, strSettings);
    if (settings != S_OK) LOG_ERROR(L"Failed setting current HAL Configuration");
    if (!m_pMetaBuffer) {
      if (HRESULT created = CreateMetaBuffer(); FAILED(created)) return hr = created;
    }
    return hr = settings;
  } catch (...) {
    return hr = E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::CreateMetaBuffer() {
  HRESULT hr = S_OK;
  try {
    hr = CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_ALL, IVBuffer::kIid, reinterpret_cast<void**>(&m_pMetaBuffer));
    if (FAILED(hr)) {
      m_pMetaBuffer = nullptr;
      LOG_ERROR(L"Problem creating Meta Data Buffer");
    } else {
      // Each object has a buffer of its own name, so that no two objects overwrite each
      // other's metadata.
      CComBSTR name(UniqueMetaName().c_str());
      hr = m_pMetaBuffer->raw_Create(kMetaBufferSize, name);
    }
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  if (FAILED(hr)) {
    LOG_ERROR(L"Problem allocating buffer");
    if (m_pMetaBuffer) m_pMetaBuffer->Release();
    m_pMetaBuffer = nullptr;
  }
  return hr;
}

HRESULT CZELHALScannerInProc::ClearMetaHeader() {
  BYTE* data = nullptr;
  HRESULT hr = m_pMetaBuffer->raw_Map(0, kMetaHeaderSize, &data);
  if (FAILED(hr)) return hr;
  std::memset(data, 0, kMetaHeaderSize);
  return m_pMetaBuffer->raw_Unmap(data);
}

HRESULT CZELHALScannerInProc::HandOverMetaBlock(IRasterBlocks* blocks, IRasterBlockDescriptor* descriptor) {
  ULONGLONG size = 0;
  HRESULT hr = m_pMetaBuffer->raw_GetSize(&size);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  hr = m_pMetaBuffer->raw_Map(0, size, &data);
  if (FAILED(hr)) return hr;
  MetaBlock block;
  if (!ReadMetaBlock(data, size, &block)) {
    LOG_ERROR(L"The Meta block does not fit its buffer");
    hr = kBadMetaBlock;
  } else if (block.written) {
    if (descriptor) {
      CComBSTR metadata;
      hr = ReadMetaText(data + block.textOffset, block.textBytes - 2, metadata);
      if (SUCCEEDED(hr)) hr = descriptor->raw_PutMetadata(metadata);
    }
    BYTE* background = data + block.dataOffset;
    ULONG count = static_cast<ULONG>(block.dataBytes);
    if (SUCCEEDED(hr) && count != 0) {
      if (block.sideCode == kMetaSideSimplexFront) {
        hr = blocks->raw_SetFrontBackground(background, count);
      } else if (block.sideCode == kMetaSideSimplexBack) {
        hr = blocks->raw_SetBackBackground(background, count);
      } else if (block.sideCode == kMetaSideOther) {
        hr = blocks->raw_SetFrontBackground(background, count / 2);
        if (SUCCEEDED(hr)) hr = blocks->raw_SetBackBackground(background + count / 2, count / 2);
      }
    }
  }
  HRESULT unmapped = m_pMetaBuffer->raw_Unmap(data);
  return FAILED(hr) ? hr : unmapped;
}

HRESULT CZELHALScannerInProc::Produce(IUnknown* plData) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"Produce");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"plData = 0x%08X", TraceAddress(plData));
    IRasterBlocksPtr blocks(plData, 0);
    IRasterBlockDescriptorPtr descriptor(plData, 0);
    IRasterReservePtr reserve(plData, 0);
    if (!blocks) {
      LOG_ERROR(L"The Payload is invalid");
      return hr = E_INVALIDARG;
    }
    IUnknown* buffer = nullptr;
    if (hr = blocks->raw_GetBuffer(&buffer); FAILED(hr)) return hr;
    IVBufferPtr raster(buffer, 0);
    if (buffer) buffer->Release();
    if (!raster) {
      LOG_ERROR(L"The Payload contains an invalid virtual buffer");
      return hr = E_INVALIDARG;
    }
    CComBSTR rasterName, metaName;
    if (hr = raster->raw_GetName(&rasterName); FAILED(hr)) return hr;
    if (m_pMetaBuffer) {
      if (hr = m_pMetaBuffer->raw_GetName(&metaName); FAILED(hr)) return hr;
      // Only what this read writes is handed over: a read that writes no Meta block leaves
      // the cleared header, not the last page's.
      if (hr = ClearMetaHeader(); FAILED(hr)) return hr;
    } else {
      metaName = CComBSTR(L"None");
    }
    HRESULT read = raw_Read(rasterName, metaName, 3);
    if (reserve) {
      IUnknown* again = nullptr;
      if (hr = blocks->raw_GetBuffer(&again); FAILED(hr)) return hr;
      IVBufferPtr attach(again, 0);
      if (again) again->Release();
      if (hr = blocks->raw_AttachBuffer(attach.GetInterfacePtr()); FAILED(hr)) return hr;
    }
    if (m_pMetaBuffer) {
      if (hr = HandOverMetaBlock(blocks.GetInterfacePtr(), descriptor.GetInterfacePtr()); FAILED(hr)) return hr;
    }
    if (m_pCancelCheck) {
      VARIANT_BOOL cancel = VARIANT_FALSE;
      if (hr = m_pCancelCheck->raw_CheckCancel(&cancel); FAILED(hr)) return hr;
      if (cancel != VARIANT_FALSE) {
        SendHALControl(ZELHAL_CC_CANCEL_OPERATION, nullptr);
        if (hr = blocks->raw_SetBoundary(ZELLLD_BOUNDARY_END_OF_JOB); FAILED(hr)) return hr;
        return hr = E_ABORT;
      }
    }
    return hr = read;
  } catch (...) {
    return hr = E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::CreateMMFile(BSTR strName, LONG lReqSize) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"CreateMMFile");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"strName = %s, lReqSize = %d", strName ? strName : L"NULL", lReqSize);
    // The name is escaped, so that "<" or "&" in it cannot break or change the document.
    std::wstring xml;
    FormatAlloc(xml, L"<Parameters><MMFName>%s</MMFName><ReqSize>%d</ReqSize></Parameters>",
                EscapeXmlText(strName ? strName : L"").c_str(), lReqSize);
    CComBSTR text(xml.c_str());
    return hr = SendHALControl(ZELHAL_CC_ALLOCATEVBUFF, text);
  } catch (...) {
    return hr = E_UNEXPECTED;
  }
}

HRESULT CZELHALScannerInProc::ReleaseMMFile(BSTR strName) {
  HRESULT hr = S_OK;
  try {
    FUNC_TRACE(L"ReleaseMMFile");
    FUNC_TRACE_RESULT(SetReturnHResult, hr, L"strName = %s", strName ? strName : L"NULL");
    std::wstring xml;
    FormatAlloc(xml, L"<Parameters><MMFName>%s</MMFName></Parameters>", EscapeXmlText(strName ? strName : L"").c_str());
    CComBSTR text(xml.c_str());
    return hr = SendHALControl(ZELHAL_CC_RELEASEVBUFF, text);
  } catch (...) {
    return hr = E_UNEXPECTED;
  }
}
