/*
 * Serves block operations, the current block's descriptor and the reserve from one table in the
 * attached buffer's segment. Table calls go through WithTable, which takes m_lock and then the
 * table's lock; ReadCurrent and ChangeCurrent add a local copy of the current block's entry. A
 * buffer has to come first, through raw_Allocate or raw_AttachBuffer, and raw_FirstBlock must
 * select a block before mapping, fill counts, boundaries or descriptor properties work.
 * Backgrounds bypass the table and need m_lock alone.
 */
#include "servers/rastermm/RasterBlocks.h"

#include <new>

#include "platform/memory/GuardedAccess.h"
#include "servers/rastermm/VBuffer.h"

namespace lmn45::rastermm {

HRESULT CRasterBlocks::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Several bases bring their own IUnknown, so identity queries are answered through the
  // IRasterBlocks one each time; COM compares objects by that pointer.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IRasterBlocks::kIid))
    *ppv = static_cast<IRasterBlocks*>(this);
  else if (IsEqualGUID(riid, IRasterBlockDescriptor::kIid))
    *ppv = static_cast<IRasterBlockDescriptor*>(this);
  else if (IsEqualGUID(riid, IRasterReserve::kIid))
    *ppv = static_cast<IRasterReserve*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CRasterBlocks::Release() {
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// The owner of the buffer may cut it short under this process: its header and table are
// touched under a guard, and a call that found them cut, and every later one, fails with
// kAccessCutShort.
template <class Work>
HRESULT CRasterBlocks::WithTable(Work work) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_segment) return E_UNEXPECTED;
  if (m_segment->IsCut()) return platform::kAccessCutShort;
  // The guarded range runs from Base to Data, the header and table; block contents lie outside it.
  const platform::GuardedAccess access(m_segment->Base(), static_cast<size_t>(m_segment->Data() - m_segment->Base()));
  HRESULT hr = S_OK;
  {
    // The inner scope ends the table object before the failure check, so whatever its destructor
    // touches is still covered by the guard.
    RasterSegment::Table table = m_segment->Lock();
    hr = FAILED(table.Status()) ? table.Status() : work(table);
  }
  // After a failed access, hr may rest on values that were never really read, so it is dropped;
  // MarkCut makes later calls stop at the IsCut test.
  if (!access.Failed()) return hr;
  m_segment->MarkCut();
  return platform::kAccessCutShort;
}

template <class Work>
HRESULT CRasterBlocks::ReadCurrent(Work work) {
  return WithTable([&](RasterSegment::Table& table) {
    BlockEntry entry;
    HRESULT hr = table.Current(&entry);
    return FAILED(hr) ? hr : work(static_cast<const BlockEntry&>(entry));
  });
}

template <class Work>
HRESULT CRasterBlocks::ChangeCurrent(Work work) {
  return WithTable([&](RasterSegment::Table& table) {
    BlockEntry entry;
    HRESULT hr = table.Current(&entry);
    // Work changes only the local copy, so a refusal, such as E_BOUNDS from raw_SetFilled, leaves
    // the shared entry as it was.
    if (SUCCEEDED(hr)) hr = work(entry);
    return FAILED(hr) ? hr : table.StoreCurrent(entry);
  });
}

// Takes the segment of a VBuffer of this module. Called with m_lock held.
HRESULT CRasterBlocks::Attach(IUnknown* buffer) {
  ISegmentSource* source = nullptr;
  if (FAILED(buffer->QueryInterface(ISegmentSource::kIid, reinterpret_cast<void**>(&source))) || !source)
    return E_INVALIDARG;  // not a buffer of this manager
  std::shared_ptr<RasterSegment> segment;
  HRESULT hr = source->GetSegment(&segment);
  source->Release();
  if (FAILED(hr)) return hr;
  IVBufferPtr vbuffer(buffer, 0);
  // Both members are replaced only past this last check, so a failed attach keeps the former
  // buffer and segment together.
  if (!vbuffer) return E_INVALIDARG;
  m_buffer = vbuffer;
  m_segment = std::move(segment);
  return S_OK;
}

HRESULT CRasterBlocks::raw_Allocate(ULONGLONG blockSize, ULONG blockCount) {
  if (blockSize == 0 || blockCount == 0) return E_INVALIDARG;
  // Dividing avoids a wrapped product: 2 blocks of 2^63 bytes would multiply to 0 in 64 bits, but
  // 2^63 exceeds any 64-bit limit divided by 2 and is refused.
  if (blockCount > kTableCapacity || blockSize > kMaxDataBytes / blockCount) return E_OUTOFMEMORY;
  {
    // The scope gives m_lock back before WithTable takes it again; std::mutex is not recursive. A
    // buffer attached earlier is kept and only laid out anew.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_segment) {
      CVBuffer* fresh = new (std::nothrow) CVBuffer;
      if (!fresh) return E_OUTOFMEMORY;
      HRESULT hr = fresh->CreateFresh(blockSize * blockCount);
      if (SUCCEEDED(hr)) hr = Attach(static_cast<IVBuffer*>(fresh));
      // Drops this function's own reference; after a successful Attach the one in m_buffer keeps
      // the buffer alive.
      fresh->Release();
      if (FAILED(hr)) return hr;
    }
  }
  return WithTable([&](RasterSegment::Table& table) { return table.Layout(blockSize, blockCount); });
}

HRESULT CRasterBlocks::raw_GetBlockCount(ULONG* blockCount) {
  if (!blockCount) return E_POINTER;
  *blockCount = 0;
  return WithTable([&](RasterSegment::Table& table) {
    *blockCount = table.State().blockCount;
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_FirstBlock() {
  return WithTable([&](RasterSegment::Table& table) {
    if (table.State().blockCount == 0) return S_FALSE;
    table.SetCurrentBlock(0);
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_NextBlock() {
  return WithTable([&](RasterSegment::Table& table) {
    const TableState& state = table.State();
    if (state.currentBlock == kNoBlock) return E_UNEXPECTED;
    // At the end the position stays put: with 3 blocks, a call on block 1 moves to 2, and a call
    // on block 2 finds 3 >= 3 and gives S_FALSE.
    if (state.currentBlock + 1 >= state.blockCount) return S_FALSE;
    table.SetCurrentBlock(state.currentBlock + 1);
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_GetCurrentBlock(ULONG* index) {
  if (!index) return E_POINTER;
  *index = kNoBlock;
  return WithTable([&](RasterSegment::Table& table) {
    *index = table.State().currentBlock;
    return *index == kNoBlock ? E_UNEXPECTED : S_OK;
  });
}

HRESULT CRasterBlocks::raw_MapBlock(ULONGLONG offset, ULONGLONG byteCount, BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  if (byteCount == 0) return E_INVALIDARG;
  return ReadCurrent([&](const BlockEntry& entry) {
    // The offset is tested first so the subtraction cannot go below zero. With a capacity of 100
    // and an offset of 60, 40 bytes pass and 50 fail.
    if (offset > entry.capacity || byteCount > entry.capacity - offset) return E_BOUNDS;
    *data = m_segment->Data() + entry.offset + offset;
    m_views.Add(*data, m_segment);
    // The segment counts from the start of its data, not of the block, hence the entry's offset is
    // added.
    m_segment->PrepareForWriting(entry.offset + offset, byteCount);
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_UnmapBlock(BYTE* data) {
  // Looks only at the recorded views, not at the table, so a view can be given back even after the
  // segment was cut or another buffer attached.
  std::lock_guard<std::mutex> guard(m_lock);
  return m_views.Remove(data) ? S_OK : E_INVALIDARG;
}

HRESULT CRasterBlocks::raw_GetBuffer(IUnknown** buffer) {
  if (!buffer) return E_POINTER;
  std::lock_guard<std::mutex> guard(m_lock);
  *buffer = m_buffer.GetInterfacePtr();
  if (!*buffer) return E_UNEXPECTED;
  (*buffer)->AddRef();
  return S_OK;
}

HRESULT CRasterBlocks::raw_AttachBuffer(IUnknown* buffer) {
  if (!buffer) return E_POINTER;
  std::lock_guard<std::mutex> guard(m_lock);
  // Views mapped from the former buffer stay recorded in m_views.
  return Attach(buffer);
}

HRESULT CRasterBlocks::raw_GetCapacity(ULONGLONG* byteCount) {
  if (!byteCount) return E_POINTER;
  *byteCount = 0;
  return ReadCurrent([&](const BlockEntry& entry) {
    *byteCount = entry.capacity;
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_GetFilled(ULONGLONG* byteCount) {
  if (!byteCount) return E_POINTER;
  *byteCount = 0;
  return ReadCurrent([&](const BlockEntry& entry) {
    *byteCount = entry.filled;
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_SetFilled(ULONGLONG byteCount) {
  return ChangeCurrent([&](BlockEntry& entry) {
    // A completely full block is allowed; the limit is the current block's capacity.
    if (byteCount > entry.capacity) return E_BOUNDS;
    entry.filled = byteCount;
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_GetBoundary(LONG* code) {
  if (!code) return E_POINTER;
  *code = kUnknownCode;
  return ReadCurrent([&](const BlockEntry& entry) {
    *code = entry.boundary;
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_SetBoundary(LONG code) {
  return ChangeCurrent([&](BlockEntry& entry) {
    entry.boundary = code;
    return S_OK;
  });
}

HRESULT CRasterBlocks::SetBackground(std::vector<BYTE>& kept, const BYTE* data, ULONG byteCount) {
  // Null with a count of 0 is accepted and empties the kept background.
  if (!data && byteCount != 0) return E_POINTER;
  try {
    kept.assign(data, data + byteCount);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CRasterBlocks::GetBackground(std::vector<BYTE>& kept, BYTE** data, ULONG* byteCount) {
  // The caller receives the vector's own storage, not a copy: the pointer holds until the same
  // side is set again or this object goes away. An empty background gives null and 0.
  if (!data || !byteCount) return E_POINTER;
  *data = kept.empty() ? nullptr : kept.data();
  *byteCount = static_cast<ULONG>(kept.size());
  return S_OK;
}

HRESULT CRasterBlocks::raw_SetFrontBackground(BYTE* data, ULONG byteCount) {
  std::lock_guard<std::mutex> guard(m_lock);
  return SetBackground(m_front, data, byteCount);
}

HRESULT CRasterBlocks::raw_GetFrontBackground(BYTE** data, ULONG* byteCount) {
  std::lock_guard<std::mutex> guard(m_lock);
  return GetBackground(m_front, data, byteCount);
}

HRESULT CRasterBlocks::raw_SetBackBackground(BYTE* data, ULONG byteCount) {
  std::lock_guard<std::mutex> guard(m_lock);
  return SetBackground(m_back, data, byteCount);
}

HRESULT CRasterBlocks::raw_GetBackBackground(BYTE** data, ULONG* byteCount) {
  std::lock_guard<std::mutex> guard(m_lock);
  return GetBackground(m_back, data, byteCount);
}

HRESULT CRasterBlocks::raw_SetMinimumRoom(ULONG byteCount) {
  // The reserve belongs to the table rather than to a block, so no current block is needed.
  return WithTable([&](RasterSegment::Table& table) {
    table.SetReserve(byteCount);
    return S_OK;
  });
}

HRESULT CRasterBlocks::raw_GetReserve(ULONG* byteCount) {
  if (!byteCount) return E_POINTER;
  *byteCount = 0;
  return WithTable([&](RasterSegment::Table& table) {
    *byteCount = table.State().reserve;
    return S_OK;
  });
}

HRESULT CRasterBlocks::ReadProperty(DescriptorProperty property, LONG* value) {
  return ReadCurrent([&](const BlockEntry& entry) {
    *value = entry.descriptor[static_cast<size_t>(property)];
    return S_OK;
  });
}

HRESULT CRasterBlocks::WriteProperty(DescriptorProperty property, LONG value) {
  // The whole entry is read, changed and stored under one table lock, so puts of different
  // properties from two processes do not undo each other.
  return ChangeCurrent([&](BlockEntry& entry) {
    entry.descriptor[static_cast<size_t>(property)] = value;
    return S_OK;
  });
}

HRESULT CRasterBlocks::WriteAll(const DescriptorValues& values) {
  // One store carries the full set, so other users of the table see the old descriptor or the new
  // one, not a mixture within one locked read.
  return ChangeCurrent([&](BlockEntry& entry) {
    std::copy(std::begin(values.values), std::end(values.values), entry.descriptor);
    return S_OK;
  });
}

}  // namespace lmn45::rastermm
