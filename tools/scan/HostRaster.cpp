/*
 * Owns the shared buffer and its raster blocks, and moves through them with the blocks object's
 * single current-block position. Create comes first; then, for each read, Reset empties the
 * blocks, the caller has them filled, and Walk, Metadata and Background take the results. Reset
 * and Walk both start from the first block and move that shared position, on which the descriptor
 * and the mapping calls depend. The mappings are kept in m_blockData across reads.
 */
#include "tools/scan/HostRaster.h"

#include <atomic>
#include <utility>

#include "platform/base/Utf.h"
#include "platform/thread/Thread.h"
#include "servers/rastermm/DescriptorCoding.h"

namespace lmn45::tools {
namespace {

using lmn45::rastermm::DescriptorProperty;

// The metadata text of an enumerated descriptor value, empty for a value without one.
std::string TextOf(DescriptorProperty property, LONG code) {
  for (const auto& coded : lmn45::rastermm::kCodedProperties) {
    if (coded.property != property) continue;
    const wchar_t* text = lmn45::rastermm::TextOfCode(coded, code);
    return text ? platform::ToUtf8(text) : std::string();
  }
  return {};
}

unsigned Count(LONG value) { return value > 0 ? static_cast<unsigned>(value) : 0u; }

}  // namespace

// The unmapping needs m_blocks, which is still held while the destructor's body runs and is
// released only after it.
HostRaster::~HostRaster() { UnmapBlocks(); }

HostRaster::HostRaster(HostRaster&& other) noexcept { *this = std::move(other); }

HostRaster& HostRaster::operator=(HostRaster&& other) noexcept {
  if (this == &other) return *this;
  // The old mappings belong to the old blocks object, so they go before m_blocks is overwritten.
  UnmapBlocks();
  m_name = std::move(other.m_name);
  m_size = std::exchange(other.m_size, 0);
  m_buffer = std::move(other.m_buffer);
  m_blocks = std::move(other.m_blocks);
  m_descriptor = std::move(other.m_descriptor);
  m_blockData = std::move(other.m_blockData);
  // The source has lost its m_blocks; a pointer left in its list would make its destructor unmap
  // through null.
  other.m_blockData.clear();
  return *this;
}

// m_blocks is touched only for a mapped entry, so this also works on a raster that was never
// created.
void HostRaster::UnmapBlocks() {
  for (BYTE* data : m_blockData)
    if (data) m_blocks->raw_UnmapBlock(data);
  m_blockData.clear();
}

HRESULT HostRaster::Create(ULONGLONG blockSize, ULONG blockCount) {
  UnmapBlocks();
  static std::atomic<unsigned> serial{0};
  // The process id and a counter keep the names of several rasters apart, within one process and
  // between processes.
  m_name = L"Global\\lmn45scan-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
  // The default layout gives 0x40000 * 128 = 0x2000000 bytes, or 32 MiB.
  m_size = blockSize * blockCount;
  HRESULT hr = m_buffer.CreateInstance(CLSID_VBuffer);
  if (SUCCEEDED(hr)) {
    CComBSTR name(m_name.c_str());
    hr = m_buffer->raw_Create(m_size, name);
  }
  if (SUCCEEDED(hr)) hr = m_blocks.CreateInstance(CLSID_RasterBlocks);
  if (SUCCEEDED(hr)) hr = m_blocks->raw_AttachBuffer(m_buffer.GetInterfacePtr());
  if (SUCCEEDED(hr)) hr = m_blocks->raw_Allocate(blockSize, blockCount);
  if (SUCCEEDED(hr)) {
    // The descriptor is a second interface of the blocks object, not an object of its own, which
    // is why it follows the current block.
    m_descriptor = IRasterBlockDescriptorPtr(m_blocks.GetInterfacePtr(), 0);
    if (!m_descriptor) hr = E_NOINTERFACE;
  }
  return hr;
}

// Needs a successful Create. The loop runs while the answers are S_OK: another success code from
// NextBlock ends it normally, and a failure is returned. The boundary of -1 with no bytes is the
// mark by which Walk knows a block that the read did not reach.
HRESULT HostRaster::Reset() {
  HRESULT hr = m_blocks->raw_FirstBlock();
  while (hr == S_OK) {
    hr = m_blocks->raw_SetFilled(0);
    if (SUCCEEDED(hr)) hr = m_blocks->raw_SetBoundary(-1);
    if (SUCCEEDED(hr)) hr = m_descriptor->raw_PutBoundaryCode(-1);
    if (SUCCEEDED(hr)) hr = m_descriptor->raw_PutErrorCode(0);
    if (SUCCEEDED(hr)) hr = m_blocks->raw_NextBlock();
  }
  if (FAILED(hr)) return hr;
  hr = m_blocks->raw_SetFrontBackground(nullptr, 0);
  if (SUCCEEDED(hr)) hr = m_blocks->raw_SetBackBackground(nullptr, 0);
  if (SUCCEEDED(hr)) hr = m_descriptor->raw_PutMetadata(nullptr);
  return hr;
}

// After the first failing getter the others are skipped and the remaining fields are filled from a
// stale value, so the view is of use only when the result is a success.
HRESULT HostRaster::Describe(RasterBlockView& view) {
  LONG value = 0;
  BlockMeta& meta = view.meta;
  HRESULT hr = m_descriptor->raw_GetSide(&value);
  meta.side = TextOf(DescriptorProperty::Side, value);
  if (SUCCEEDED(hr)) hr = m_descriptor->raw_GetCompression(&value);
  meta.compression = TextOf(DescriptorProperty::Compression, value);
  if (SUCCEEDED(hr)) hr = m_descriptor->raw_GetPixels(&value);
  meta.pixels = TextOf(DescriptorProperty::Pixels, value);
  if (SUCCEEDED(hr)) hr = m_descriptor->raw_GetPixelGender(&value);
  meta.pixelGender = TextOf(DescriptorProperty::PixelGender, value);
  struct Number {
    HRESULT (IRasterBlockDescriptor::*get)(LONG*);
    unsigned BlockMeta::*field;
  };
  static constexpr Number kNumbers[] = {
      {&IRasterBlockDescriptor::raw_GetPage, &BlockMeta::page},
      {&IRasterBlockDescriptor::raw_GetLinesPerSide, &BlockMeta::linesPerSide},
      {&IRasterBlockDescriptor::raw_GetBitsPerPixel, &BlockMeta::bitsPerPixel},
      {&IRasterBlockDescriptor::raw_GetBytesPerLine, &BlockMeta::bytesPerLine},
      {&IRasterBlockDescriptor::raw_GetWidth, &BlockMeta::width},
      {&IRasterBlockDescriptor::raw_GetLength, &BlockMeta::length},
      {&IRasterBlockDescriptor::raw_GetXResolution, &BlockMeta::resolutionX},
      {&IRasterBlockDescriptor::raw_GetYResolution, &BlockMeta::resolutionY},
  };
  // The driver's numbers are signed; Count turns a negative one into 0 before it reaches the
  // unsigned field.
  for (const Number& number : kNumbers) {
    if (SUCCEEDED(hr)) hr = (m_descriptor.GetInterfacePtr()->*number.get)(&value);
    meta.*number.field = Count(value);
  }
  if (SUCCEEDED(hr)) hr = m_descriptor->raw_GetErrorCode(&view.errorCode);
  return hr;
}

// MapBlock maps the current block, so index must be the position the walk has reached; another
// index would store the wrong block's bytes under it.
HRESULT HostRaster::BlockData(ULONG index, BYTE** data) {
  if (index >= m_blockData.size()) m_blockData.resize(index + 1, nullptr);
  if (!m_blockData[index]) {
    ULONGLONG capacity = 0;
    HRESULT hr = m_blocks->raw_GetCapacity(&capacity);
    // The whole capacity is mapped, not just the filled part, because a later read may fill the
    // same block further and finds this mapping again.
    if (SUCCEEDED(hr) && capacity != 0) hr = m_blocks->raw_MapBlock(0, capacity, &m_blockData[index]);
    if (FAILED(hr)) return hr;
    if (!m_blockData[index]) return E_OUTOFMEMORY;
  }
  *data = m_blockData[index];
  return S_OK;
}

// The index advances in step with NextBlock, as BlockData requires. A block with a boundary but no
// bytes is still visited, with null data and size 0. Running out of blocks and a visitor's false
// both count as success. The view and its data pointer are lent to visit for the call.
HRESULT HostRaster::Walk(const std::function<bool(const RasterBlockView&)>& visit) {
  HRESULT hr = m_blocks->raw_FirstBlock();
  for (ULONG index = 0; hr == S_OK; ++index) {
    RasterBlockView view;
    ULONGLONG filled = 0;
    hr = m_blocks->raw_GetFilled(&filled);
    if (SUCCEEDED(hr)) hr = m_blocks->raw_GetBoundary(&view.boundary);
    if (FAILED(hr)) return hr;
    if (filled == 0 && view.boundary == -1) return S_OK;  // the read stopped before this block
    if (hr = Describe(view); FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (filled != 0) {
      if (hr = BlockData(index, &data); FAILED(hr)) return hr;
    }
    view.data = data;
    view.size = static_cast<size_t>(filled);
    if (!visit(view)) return S_OK;
    hr = m_blocks->raw_NextBlock();
  }
  return FAILED(hr) ? hr : S_OK;
}

std::wstring HostRaster::Metadata() {
  CComBSTR xml;
  if (FAILED(m_descriptor->raw_GetMetadata(&xml)) || !xml.m_str) return {};
  return std::wstring(xml.m_str, xml.Length());
}

// The bytes are copied, so the result does not depend on the blocks object's memory.
std::vector<BYTE> HostRaster::Background(bool front) {
  BYTE* data = nullptr;
  ULONG count = 0;
  HRESULT hr = front ? m_blocks->raw_GetFrontBackground(&data, &count) : m_blocks->raw_GetBackBackground(&data, &count);
  if (FAILED(hr) || !data) return {};
  return std::vector<BYTE>(data, data + count);
}

}  // namespace lmn45::tools
