/*
 * Turns call fields into little-endian bytes and back, with Writer appending to a vector and
 * Reader walking a borrowed buffer. The two sides mirror each other field by field, so a change to
 * the order or width in one needs the same change in the other. The reads that consume input go
 * through Take, which checks the bounds and moves the position. After a failure the numeric reads
 * return zero, so a decoder can run on and test Ok() at the end.
 */
#include "platform/com/Wire.h"

#include <cstring>
#include <string>

#include "platform/base/Utf.h"
#include "platform/base/WinError.h"

namespace lmn45::com::wire {
namespace {

size_t ScalarSize(VARTYPE vt) { return platform::FixedTypeSize(vt); }

constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;

}  // namespace

bool IsWireVariantType(VARTYPE vt) {
  // VT_EMPTY and VT_NULL are named because they travel as a bare tag, and the size test alone
  // admits only types with a nonzero size.
  return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || vt == kByteArray || ScalarSize(vt) != 0;
}

void Writer::U16(uint16_t v) {
  m_bytes.push_back(static_cast<uint8_t>(v));
  m_bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Writer::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + size);
}

void Writer::Guid(REFGUID guid) {
  U32(guid.Data1);
  U16(guid.Data2);
  U16(guid.Data3);
  Bytes(guid.Data4, 8);
}

void Writer::String(BSTR text) {
  if (!text) {
    U32(kNullString);
    return;
  }
  std::u16string units = platform::ToUtf16(std::wstring_view(text, SysStringLen(text)));
  // The length counts bytes, not characters: "ab" is written as 4, then 61 00 62 00. An empty
  // string writes 0, which the reader tells apart from kNullString.
  U32(static_cast<uint32_t>(units.size() * 2));
  for (char16_t unit : units) U16(static_cast<uint16_t>(unit));
}

void Writer::Text(const wchar_t* text) {
  std::u16string units = platform::ToUtf16(text ? std::wstring_view(text) : std::wstring_view());
  U32(static_cast<uint32_t>(units.size() * 2));
  for (char16_t unit : units) U16(static_cast<uint16_t>(unit));
}

HRESULT Writer::Variant(const VARIANT& v) {
  if (!IsWireVariantType(v.vt)) return DISP_E_BADVARTYPE;
  // Two bytes with lower bound 0 take 15 bytes: tag 2, presence 1, features 2, bound 4, count 4,
  // data 2. The presence byte keeps a null array apart from one with no elements.
  if (v.vt == kByteArray) {
    const SAFEARRAY* array = v.parray;
    if (array && (array->cDims != 1 || array->cbElements != 1)) return DISP_E_BADVARTYPE;
    U16(v.vt);
    U8(array ? 1 : 0);
    if (!array) return S_OK;
    U16(array->fFeatures);
    I32(array->rgsabound[0].lLbound);
    U32(array->rgsabound[0].cElements);
    Bytes(array->pvData, array->rgsabound[0].cElements);
    return S_OK;
  }
  U16(v.vt);
  if (v.vt == VT_BSTR) {
    String(v.bstrVal);
    return S_OK;
  }
  size_t size = ScalarSize(v.vt);
  uint64_t value = 0;
  std::memcpy(&value, &v.llVal, size);
  for (size_t i = 0; i < size; ++i) U8(static_cast<uint8_t>(value >> (8 * i)));
  return S_OK;
}

void Writer::PatchU32(size_t offset, uint32_t v) {
  // Overwrites in place and never grows the buffer, so the four bytes at offset must have been
  // written already.
  for (int i = 0; i < 4; ++i) m_bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

const uint8_t* Reader::Take(size_t n) {
  // Compared with what is left rather than as m_pos + n, which could wrap for a huge n. With size
  // 10 and position 8, a request for 4 fails because only 2 remain.
  if (!m_ok || n > m_size - m_pos) {
    m_ok = false;
    return nullptr;
  }
  const uint8_t* p = m_data + m_pos;
  m_pos += n;
  return p;
}

uint8_t Reader::U8() {
  const uint8_t* p = Take(1);
  return p ? p[0] : 0;
}

uint16_t Reader::U16() {
  const uint8_t* p = Take(2);
  return p ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}

uint32_t Reader::U32() {
  const uint8_t* p = Take(4);
  if (!p) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

uint64_t Reader::U64() {
  const uint8_t* p = Take(8);
  if (!p) return 0;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

GUID Reader::Guid() {
  GUID guid{};
  guid.Data1 = U32();
  guid.Data2 = U16();
  guid.Data3 = U16();
  if (const uint8_t* p = Take(8)) std::memcpy(guid.Data4, p, 8);
  return guid;
}

BSTR Reader::String() {
  uint32_t bytes = U32();
  if (!m_ok || bytes == kNullString) return nullptr;
  if (bytes % 2 != 0 || bytes > kMaxFieldBytes) {
    m_ok = false;
    return nullptr;
  }
  const uint8_t* p = Take(bytes);
  if (!p) return nullptr;
  std::wstring text = platform::FromUtf16LE(p, bytes);
  BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // Null is also the valid result for the null marker, so a failed allocation has to show in m_ok.
  if (!result) m_ok = false;
  return result;
}

bool Reader::Variant(VARIANT* out) {
  // Set to VT_EMPTY first, and the type is stored only once the payload is decoded, so a failed
  // read leaves nothing for the caller to free.
  VariantInit(out);
  VARTYPE vt = U16();
  if (!m_ok || !IsWireVariantType(vt)) {
    m_ok = false;
    return false;
  }
  if (vt == kByteArray) {
    uint8_t present = U8();
    if (present > 1) m_ok = false;
    if (!m_ok) return false;
    SAFEARRAY* array = nullptr;
    if (present) {
      USHORT features = U16();
      LONG lbound = I32();
      uint32_t count = U32();
      if (!m_ok || count > kMaxFieldBytes) {
        m_ok = false;
        return false;
      }
      // Taken before the array is created, so a count larger than the remaining input fails
      // without an allocation.
      const uint8_t* p = Take(count);
      if (!p) return false;
      array = SafeArrayCreateVector(VT_UI1, lbound, count);
      if (!array) {
        m_ok = false;
        return false;
      }
      if (count) std::memcpy(array->pvData, p, count);
      // The creator's flags that describe the array's use travel; ownership flags stay local.
      array->fFeatures = static_cast<USHORT>(array->fFeatures | (features & FADF_FIXEDSIZE));
    }
    out->vt = vt;
    out->parray = array;
    return true;
  }
  if (vt == VT_BSTR) {
    BSTR text = String();
    if (!m_ok) return false;
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return true;
  }
  size_t size = ScalarSize(vt);
  const uint8_t* p = Take(size);
  // With size 0 there is nothing to read, so a null pointer from Take is not a failure here.
  if (size && !p) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  out->vt = vt;
  std::memcpy(&out->llVal, &value, size);
  return true;
}

}  // namespace lmn45::com::wire
