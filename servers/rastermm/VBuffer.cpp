/*
 * Keeps one segment at a time behind m_lock and hands out pointers into its data area. Opening and
 * creating build the new segment in a local and pass it through Hold, which replaces the held one
 * only on success. Each mapped pointer goes into m_views with its own reference to the segment, so
 * closing or replacing the buffer leaves it usable until it is unmapped.
 */
#include "servers/rastermm/VBuffer.h"

#include <unistd.h>

#include <string>

namespace lmn45::rastermm {
namespace {

// A BSTR's whole text (embedded nulls kept, so that the name check sees them).
std::wstring TextOf(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

std::atomic<unsigned> g_freshNames{0};

}  // namespace

HRESULT CVBuffer::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Both base interfaces are answered through IVBuffer: the class inherits them several times, and
  // COM needs one IUnknown pointer per object.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IVBuffer::kIid))
    *ppv = static_cast<IVBuffer*>(this);
  else if (IsEqualGUID(riid, IVBufferName::kIid))
    *ppv = static_cast<IVBufferName*>(this);
  else if (IsEqualGUID(riid, ISegmentSource::kIid))
    *ppv = static_cast<ISegmentSource*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CVBuffer::Release() {
  // The count is taken from the decrement itself, since another thread may delete the object right
  // after it.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CVBuffer::Hold(HRESULT hr, std::shared_ptr<RasterSegment> segment) {
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> guard(m_lock);
  m_segment = std::move(segment);
  return S_OK;
}

HRESULT CVBuffer::raw_GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_segment) return E_UNEXPECTED;
  const std::wstring& text = m_segment->Name();
  *name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVBuffer::raw_Open(BSTR name) {
  std::shared_ptr<RasterSegment> segment;
  HRESULT hr = RasterSegment::Open(TextOf(name), &segment);
  return Hold(hr, std::move(segment));
}

HRESULT CVBuffer::raw_Create(ULONGLONG byteSize, BSTR name) {
  std::shared_ptr<RasterSegment> segment;
  bool existed = false;
  HRESULT hr = RasterSegment::Create(TextOf(name), byteSize, &segment, &existed);
  return Hold(hr, std::move(segment));
}

HRESULT CVBuffer::CreateFresh(ULONGLONG byteSize) {
  HRESULT hr = E_FAIL;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The process id separates processes and the counter separates calls within one: process 1234
    // tries RasterBlocks-1234-1 first.
    std::wstring name = L"Global\\RasterBlocks-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(++g_freshNames);
    std::shared_ptr<RasterSegment> segment;
    bool existed = false;
    hr = RasterSegment::Create(name, byteSize, &segment, &existed);
    // A failure ends the search at once; a segment joined under a taken name is dropped as the
    // iteration ends.
    if (FAILED(hr) || !existed) return Hold(hr, std::move(segment));
    hr = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);  // someone else's buffer: try the next name
  }
  return hr;
}

HRESULT CVBuffer::raw_Close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_segment.reset();
  return S_OK;
}

HRESULT CVBuffer::raw_Map(ULONGLONG offset, ULONGLONG byteCount, BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_segment) return E_UNEXPECTED;
  if (byteCount == 0) return E_INVALIDARG;
  uint64_t size = m_segment->DataBytes();
  // Compared by subtraction because offset + byteCount could wrap. With a size of 8192 and an
  // offset of 8000, 192 bytes pass and 193 give E_BOUNDS.
  if (offset > size || byteCount > size - offset) return E_BOUNDS;
  *data = m_segment->Data() + offset;
  // The same address may be out several times; each mapping is its own entry and needs its own
  // unmap.
  m_views.Add(*data, m_segment);
  return S_OK;
}

HRESULT CVBuffer::raw_Unmap(BYTE* data) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_views.Remove(data) ? S_OK : E_INVALIDARG;
}

HRESULT CVBuffer::raw_GetSize(ULONGLONG* byteSize) {
  if (!byteSize) return E_POINTER;
  *byteSize = 0;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_segment) return E_UNEXPECTED;
  *byteSize = m_segment->DataBytes();
  return S_OK;
}

HRESULT CVBuffer::GetSegment(std::shared_ptr<RasterSegment>* segment) {
  if (!segment) return E_POINTER;
  std::lock_guard<std::mutex> guard(m_lock);
  *segment = m_segment;
  return m_segment ? S_OK : E_UNEXPECTED;
}

}  // namespace lmn45::rastermm
