// The RasterBlocks object: blocks over one attached VBuffer. The block table, the current
// block and the reserve live in the buffer's segment (RasterSegment.h), so objects over the
// same buffer in any process share them; the background data and the metadata XML are this
// object's own. The object also answers the descriptor of the current block and the reserve
// interface.
//
// Without a buffer every block operation gives E_UNEXPECTED, and so does a block operation
// before the first "first block"; a table damaged by another process gives
// RASTERMM_E_BADSEGMENT.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "servers/rastermm/DescriptorProperties.h"
#include "servers/rastermm/ObjectCount.h"
#include "servers/rastermm/RasterSegment.h"
#include "servers/rastermm/SegmentViews.h"

namespace lmn45::rastermm {

class CRasterBlocks final : public lmn45::com::DispatchVtableOnly<IRasterBlocks>,
                            public DescriptorProperties<lmn45::com::DispatchVtableOnly<IRasterBlockDescriptor>>,
                            public lmn45::com::DispatchVtableOnly<IRasterReserve> {
 public:
  CRasterBlocks() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  HRESULT raw_Allocate(ULONGLONG blockSize, ULONG blockCount) override;
  HRESULT raw_GetBlockCount(ULONG* blockCount) override;
  HRESULT raw_FirstBlock() override;
  HRESULT raw_NextBlock() override;
  HRESULT raw_GetCurrentBlock(ULONG* index) override;
  HRESULT raw_MapBlock(ULONGLONG offset, ULONGLONG byteCount, BYTE** data) override;
  HRESULT raw_UnmapBlock(BYTE* data) override;
  HRESULT raw_GetBuffer(IUnknown** buffer) override;
  HRESULT raw_AttachBuffer(IUnknown* buffer) override;
  HRESULT raw_GetCapacity(ULONGLONG* byteCount) override;
  HRESULT raw_GetFilled(ULONGLONG* byteCount) override;
  HRESULT raw_SetFilled(ULONGLONG byteCount) override;
  HRESULT raw_GetBoundary(LONG* code) override;
  HRESULT raw_SetBoundary(LONG code) override;
  HRESULT raw_Unused21() override { return E_NOTIMPL; }
  HRESULT raw_Unused22() override { return E_NOTIMPL; }
  HRESULT raw_SetFrontBackground(BYTE* data, ULONG byteCount) override;
  HRESULT raw_GetFrontBackground(BYTE** data, ULONG* byteCount) override;
  HRESULT raw_Unused25() override { return E_NOTIMPL; }
  HRESULT raw_SetBackBackground(BYTE* data, ULONG byteCount) override;
  HRESULT raw_GetBackBackground(BYTE** data, ULONG* byteCount) override;

  HRESULT raw_SetMinimumRoom(ULONG byteCount) override;
  HRESULT raw_GetReserve(ULONG* byteCount) override;

 private:
  ~CRasterBlocks() = default;
  HRESULT ReadProperty(DescriptorProperty property, LONG* value) override;
  HRESULT WriteProperty(DescriptorProperty property, LONG value) override;
  HRESULT WriteAll(const DescriptorValues& values) override;

  // Runs work(table) with the attached segment's table locked and checked.
  template <class Work>
  HRESULT WithTable(Work work);
  // Runs work(entry) on a checked copy of the current block's entry, the table locked.
  template <class Work>
  HRESULT ReadCurrent(Work work);
  // The same, and stores the changed copy back when work succeeds.
  template <class Work>
  HRESULT ChangeCurrent(Work work);
  HRESULT Attach(IUnknown* buffer);
  static HRESULT SetBackground(std::vector<BYTE>& kept, const BYTE* data, ULONG byteCount);
  static HRESULT GetBackground(std::vector<BYTE>& kept, BYTE** data, ULONG* byteCount);

  ModuleObject m_counted;
  std::atomic<ULONG> m_refs{1};
  std::mutex m_lock;  // guards the members below; taken before a segment's lock
  IVBufferPtr m_buffer;
  std::shared_ptr<RasterSegment> m_segment;
  SegmentViews m_views;
  std::vector<BYTE> m_front;
  std::vector<BYTE> m_back;
};

}  // namespace lmn45::rastermm
