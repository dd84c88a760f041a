// The bytes of a call on the wire: fixed-width little-endian fields, strings as UTF-16 code
// units with a length (a null BSTR has its own marker, so null and empty stay apart), VARIANTs
// with their type tag. A 32-bit and a 64-bit process write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/base/Variant.h"

namespace lmn45::com::wire {

// The length field of a null BSTR.
inline constexpr uint32_t kNullString = 0xFFFFFFFFu;
// The largest string or byte array one field may carry.
inline constexpr uint32_t kMaxFieldBytes = 256u << 20;

class Writer {
 public:
  Writer() = default;
  // Appends to bytes already there (a message header).
  explicit Writer(std::vector<uint8_t> initial) : m_bytes(std::move(initial)) {}

  void U8(uint8_t v) { m_bytes.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bytes(const void* data, size_t size);
  void Guid(REFGUID guid);
  // A BSTR (null or not).
  void String(BSTR text);
  // A wide string of this process (never null on the wire).
  void Text(const wchar_t* text);
  // DISP_E_BADVARTYPE for a type the wire does not carry (nothing written then).
  HRESULT Variant(const VARIANT& v);

  // Writes a 32-bit value at offset (a length filled in afterwards).
  void PatchU32(size_t offset, uint32_t v);
  size_t Size() const { return m_bytes.size(); }
  std::vector<uint8_t>& Buffer() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// Reads fields; any read past the end or of a malformed field fails and the reader stays
// failed (Ok() false), so that a decoder checks once at the end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  GUID Guid();
  // A newly allocated BSTR (null for the null marker); the caller frees it.
  BSTR String();
  // A VARIANT that the wire carries (IsWireVariantType); VT_EMPTY and a failed reader otherwise.
  bool Variant(VARIANT* out);
  // The next n bytes, or null (and a failed reader) when fewer are left.
  const uint8_t* Bytes(size_t n) { return Take(n); }

  bool Ok() const { return m_ok; }
  bool AtEnd() const { return m_ok && m_pos == m_size; }
  void Fail() { m_ok = false; }
  size_t Remaining() const { return m_ok ? m_size - m_pos : 0; }

 private:
  const uint8_t* Take(size_t n);

  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_ok = true;
};

// Whether the wire carries VARIANTs of this type (the scalar types, VT_BSTR and
// one-dimensional byte arrays).
bool IsWireVariantType(VARTYPE vt);

}  // namespace lmn45::com::wire
