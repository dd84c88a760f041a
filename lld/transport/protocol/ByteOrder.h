// Big-endian reading and writing of the numbers in command blocks, data blocks and status,
// and the in-place reversal of one field of a record (the records swap field by field).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

namespace lmn45::protocol {

inline WORD GetBE16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline DWORD GetBE24(const BYTE* p) { return (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2]; }
inline DWORD GetBE32(const BYTE* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}
inline void PutBE16(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 8);
  p[1] = BYTE(v);
}
inline void PutBE24(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 16);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v);
}
inline void PutBE32(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 24);
  p[1] = BYTE(v >> 16);
  p[2] = BYTE(v >> 8);
  p[3] = BYTE(v);
}

// Reverses the `width` bytes at `offset` of a record: wire order <-> host order (little-endian).
inline void SwapField(BYTE* record, size_t offset, size_t width) {
  for (size_t i = 0; i < width / 2; ++i) {
    BYTE t = record[offset + i];
    record[offset + i] = record[offset + width - 1 - i];
    record[offset + width - 1 - i] = t;
  }
}

}  // namespace lmn45::protocol
