// The VBuffer object: one named shared segment (RasterSegment.h) held at a time, answering
// IVBuffer and IVBufferName; the pointers it maps are into the segment's data area.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "servers/rastermm/ObjectCount.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/RasterSegment.h"
#include "servers/rastermm/SegmentViews.h"

namespace lmn45::rastermm {

// Inside the module only: how a RasterBlocks object reaches the segment of a VBuffer.
struct ISegmentSource : IUnknown {
  // {5B0E51C4-2D7A-4F36-9E61-0C8A6E1B3F27}
  static constexpr IID kIid = {0x5B0E51C4, 0x2D7A, 0x4F36, {0x9E, 0x61, 0x0C, 0x8A, 0x6E, 0x1B, 0x3F, 0x27}};
  // E_UNEXPECTED while the buffer holds no segment.
  virtual HRESULT GetSegment(std::shared_ptr<RasterSegment>* segment) = 0;

 protected:
  ~ISegmentSource() = default;
};

class CVBuffer final : public lmn45::com::DispatchVtableOnly<IVBuffer>,
                       public lmn45::com::DispatchVtableOnly<IVBufferName>,
                       public ISegmentSource {
 public:
  CVBuffer() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  HRESULT raw_GetName(BSTR* name) override;
  HRESULT raw_Open(BSTR name) override;
  HRESULT raw_Create(ULONGLONG byteSize, BSTR name) override;
  HRESULT raw_Close() override;
  HRESULT raw_Map(ULONGLONG offset, ULONGLONG byteCount, BYTE** data) override;
  HRESULT raw_Unmap(BYTE* data) override;
  HRESULT raw_GetSize(ULONGLONG* byteSize) override;

  HRESULT raw_Unused7() override { return E_NOTIMPL; }
  HRESULT raw_Unused8() override { return E_NOTIMPL; }
  HRESULT raw_Unused9() override { return E_NOTIMPL; }
  HRESULT raw_Unused10() override { return E_NOTIMPL; }
  HRESULT raw_Unused11() override { return E_NOTIMPL; }
  HRESULT raw_Unused12() override { return E_NOTIMPL; }
  HRESULT raw_Unused13() override { return E_NOTIMPL; }
  HRESULT raw_Unused14() override { return E_NOTIMPL; }
  HRESULT raw_Unused15() override { return E_NOTIMPL; }
  HRESULT raw_Unused16() override { return E_NOTIMPL; }
  HRESULT raw_GetBufferName(BSTR* name) override { return raw_GetName(name); }

  HRESULT GetSegment(std::shared_ptr<RasterSegment>* segment) override;

  // Holds a segment of a fresh name with a data area of byteSize bytes (RasterBlocks'
  // allocation without a buffer).
  HRESULT CreateFresh(ULONGLONG byteSize);

 private:
  ~CVBuffer() = default;
  HRESULT Hold(HRESULT hr, std::shared_ptr<RasterSegment> segment);

  ModuleObject m_counted;
  std::atomic<ULONG> m_refs{1};
  std::mutex m_lock;  // guards the members below
  std::shared_ptr<RasterSegment> m_segment;
  SegmentViews m_views;
};

}  // namespace lmn45::rastermm
