// The IRasterBlockDescriptor methods of a descriptor object, over two hooks of the object: read
// one property, write a set of them at once. The page's metadata XML is kept by the object.
#pragma once

#include <mutex>
#include <new>
#include <string>

#include "servers/rastermm/DescriptorCoding.h"
#include "servers/rastermm/RasterMM.h"

namespace lmn45::rastermm {

// The getters of IRasterBlockDescriptor, by property.
inline constexpr HRESULT (IRasterBlockDescriptor::*kDescriptorGetters[kDescriptorPropertyCount])(LONG*) = {
    &IRasterBlockDescriptor::raw_GetCompression,  &IRasterBlockDescriptor::raw_GetPixels,
    &IRasterBlockDescriptor::raw_GetInterleave,   &IRasterBlockDescriptor::raw_GetAlignment,
    &IRasterBlockDescriptor::raw_GetLineOrder,    &IRasterBlockDescriptor::raw_GetPixelOrder,
    &IRasterBlockDescriptor::raw_GetPixelGender,  &IRasterBlockDescriptor::raw_GetBitOrder,
    &IRasterBlockDescriptor::raw_GetBytesPerLine, &IRasterBlockDescriptor::raw_GetPage,
    &IRasterBlockDescriptor::raw_GetImage,        &IRasterBlockDescriptor::raw_GetSide,
    &IRasterBlockDescriptor::raw_GetLineOffset,   &IRasterBlockDescriptor::raw_GetNumberOfLines,
    &IRasterBlockDescriptor::raw_GetLeft,         &IRasterBlockDescriptor::raw_GetTop,
    &IRasterBlockDescriptor::raw_GetWidth,        &IRasterBlockDescriptor::raw_GetLength,
    &IRasterBlockDescriptor::raw_GetXResolution,  &IRasterBlockDescriptor::raw_GetYResolution,
    &IRasterBlockDescriptor::raw_GetErrorCode,    &IRasterBlockDescriptor::raw_GetBoundaryCode,
    &IRasterBlockDescriptor::raw_GetBitsPerPixel, &IRasterBlockDescriptor::raw_GetLinesPerSide,
    &IRasterBlockDescriptor::raw_GetSideOrder,
};

// All properties of a descriptor, in property order.
struct DescriptorValues {
  LONG values[kDescriptorPropertyCount];
};

template <class Base>
class DescriptorProperties : public Base {
 public:
#define LMN45_DESCRIPTOR_PROPERTY(Name)                   \
  HRESULT raw_Get##Name(LONG* value) override {           \
    if (!value) return E_POINTER;                         \
    return ReadProperty(DescriptorProperty::Name, value); \
  }                                                       \
  HRESULT raw_Put##Name(LONG value) override { return WriteProperty(DescriptorProperty::Name, value); }
  LMN45_DESCRIPTOR_PROPERTY(Compression)
  LMN45_DESCRIPTOR_PROPERTY(Pixels)
  LMN45_DESCRIPTOR_PROPERTY(Interleave)
  LMN45_DESCRIPTOR_PROPERTY(Alignment)
  LMN45_DESCRIPTOR_PROPERTY(LineOrder)
  LMN45_DESCRIPTOR_PROPERTY(PixelOrder)
  LMN45_DESCRIPTOR_PROPERTY(PixelGender)
  LMN45_DESCRIPTOR_PROPERTY(BitOrder)
  LMN45_DESCRIPTOR_PROPERTY(BytesPerLine)
  LMN45_DESCRIPTOR_PROPERTY(Page)
  LMN45_DESCRIPTOR_PROPERTY(Image)
  LMN45_DESCRIPTOR_PROPERTY(Side)
  LMN45_DESCRIPTOR_PROPERTY(LineOffset)
  LMN45_DESCRIPTOR_PROPERTY(NumberOfLines)
  LMN45_DESCRIPTOR_PROPERTY(Left)
  LMN45_DESCRIPTOR_PROPERTY(Top)
  LMN45_DESCRIPTOR_PROPERTY(Width)
  LMN45_DESCRIPTOR_PROPERTY(Length)
  LMN45_DESCRIPTOR_PROPERTY(XResolution)
  LMN45_DESCRIPTOR_PROPERTY(YResolution)
  LMN45_DESCRIPTOR_PROPERTY(ErrorCode)
  LMN45_DESCRIPTOR_PROPERTY(BoundaryCode)
  LMN45_DESCRIPTOR_PROPERTY(BitsPerPixel)
  LMN45_DESCRIPTOR_PROPERTY(LinesPerSide)
  LMN45_DESCRIPTOR_PROPERTY(SideOrder)
#undef LMN45_DESCRIPTOR_PROPERTY

  HRESULT raw_Unused51() override { return E_NOTIMPL; }

  // Reads every property of the source through its own getters first, then writes them all in
  // one step, so a copy from this very descriptor is fine.
  HRESULT raw_CopyFrom(IUnknown* source) override {
    if (!source) return E_POINTER;
    IRasterBlockDescriptor* other = nullptr;
    HRESULT hr = source->QueryInterface(IRasterBlockDescriptor::kIid, reinterpret_cast<void**>(&other));
    if (FAILED(hr) || !other) return E_NOINTERFACE;
    DescriptorValues copied{};
    for (size_t i = 0; i < kDescriptorPropertyCount && SUCCEEDED(hr); ++i) {
      HRESULT (IRasterBlockDescriptor::*getter)(LONG*) = kDescriptorGetters[i];
      hr = (other->*getter)(&copied.values[i]);
    }
    other->Release();
    return FAILED(hr) ? hr : WriteAll(copied);
  }

  HRESULT raw_GetMetadata(BSTR* xml) override {
    if (!xml) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_metadataLock);
    *xml = m_hasMetadata ? SysAllocStringLen(m_metadata.data(), static_cast<UINT>(m_metadata.size())) : nullptr;
    return (*xml || !m_hasMetadata) ? S_OK : E_OUTOFMEMORY;
  }
  // The text is copied into the storage of the texts before it: a host that hands over a page's
  // text for every page does not make fresh memory for each.
  HRESULT raw_PutMetadata(BSTR xml) override {
    std::lock_guard<std::mutex> guard(m_metadataLock);
    try {
      m_metadata.assign(xml ? xml : L"", xml ? SysStringLen(xml) : 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;  // the text before stays
    }
    m_hasMetadata = xml != nullptr;
    return S_OK;
  }

 protected:
  ~DescriptorProperties() = default;
  virtual HRESULT ReadProperty(DescriptorProperty property, LONG* value) = 0;
  virtual HRESULT WriteProperty(DescriptorProperty property, LONG value) = 0;
  virtual HRESULT WriteAll(const DescriptorValues& values) = 0;

 private:
  std::mutex m_metadataLock;
  std::wstring m_metadata;     // under the lock
  bool m_hasMetadata = false;  // a null text reads back as null
};

}  // namespace lmn45::rastermm
